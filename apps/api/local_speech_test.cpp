#include "apps/api/local_speech.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>

namespace {

// The readiness loop resolves the managed runtime through the service that holds this provider.
// Here the service is let go while the loop holds it, so the loop's hold is the last: the service
// and its provider end on the loop's own thread. Nothing may join itself, and the loop thread must
// still be joined once it returns.
TEST(LocalSpeech, ServiceEndingOnTheReadinessLoopsThreadIsJoined) {
  std::latch service_gone(1);
  // Members end in reverse order: the provider (and its loop) goes before the latch is counted.
  struct Service {
    explicit Service(std::latch& latch) : gone{latch} {}
    struct CountsDown {
      std::latch& latch;
      ~CountsDown() { latch.count_down(); }
    } gone;
    std::shared_ptr<api::LocalSpeech> speech;
  };
  struct Cell {
    std::mutex mutex;
    std::weak_ptr<Service> service;
  };
  auto cell = std::make_shared<Cell>();
  std::latch armed(1), resolving(1), let_go(1);
  std::atomic<bool> first{true};
  local_stt::source::Managed managed{[&, cell]() -> std::shared_ptr<local_stt::managed::ManagedRuntime> {
    if (!first.exchange(false)) return nullptr;
    armed.wait();
    std::shared_ptr<Service> held;
    {
      std::lock_guard g(cell->mutex);
      held = cell->service.lock();
    }
    resolving.count_down();
    let_go.wait();
    return nullptr;  // `held` goes last here, on the loop's thread
  }};
  auto provider = local_stt::LocalProvider::managed(std::move(managed), {.clock = base::system_clock()});
  ASSERT_TRUE(provider.has_value());
  std::weak_ptr<local_stt::LocalProvider> watched = *provider;

  auto service = std::make_shared<Service>(service_gone);
  service->speech = std::make_shared<api::LocalSpeech>(std::move(*provider), base::system_clock());
  std::weak_ptr<Service> service_watch = service;
  {
    std::lock_guard g(cell->mutex);
    cell->service = service;
  }
  armed.count_down();
  resolving.wait();
  service.reset();
  let_go.count_down();

  service_gone.wait();
  base::runtime::LoopThread::join_handed_over();
  EXPECT_TRUE(service_watch.expired());
  EXPECT_TRUE(watched.expired());
}

}  // namespace
