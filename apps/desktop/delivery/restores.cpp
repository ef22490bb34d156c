#include "apps/desktop/delivery/restores.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/runtime/firewall.h"

namespace shell::delivery {
namespace {

// Dropped once it has run: that lets the paste lock go.
void run(Restore restore) { (void)base::runtime::guarded("clipboard restore", [&] { restore(); }); }

}  // namespace

Restore Restores::Waiting::take(std::uint64_t id) {
  std::lock_guard lock(mutex);
  auto node = restores.extract(id);
  return node ? std::move(node.mapped()) : Restore{};
}

void Restores::hand_over(base::runtime::Executor& runtime, Restore restore) {
  std::optional<std::uint64_t> id;
  {
    std::lock_guard lock(waiting_->mutex);
    if (!waiting_->finished) {
      id = waiting_->next++;
      waiting_->restores.emplace(*id, std::move(restore));
    }
  }
  if (!id) return run(std::move(restore));
  // Whoever takes it out of the map runs it: its task, or finish(). A task dropped unrun by a
  // runtime that stopped without a finish() drops its restore with it, as the runtime drops any
  // task, rather than keeping what it holds alive.
  struct Queued {
    std::shared_ptr<Waiting> waiting;
    std::uint64_t id;
    Queued(std::shared_ptr<Waiting> w, std::uint64_t i) : waiting(std::move(w)), id(i) {}
    Queued(Queued&& other) noexcept : waiting(std::exchange(other.waiting, nullptr)), id(other.id) {}
    Queued& operator=(Queued&&) = delete;
    ~Queued() {
      if (waiting) (void)waiting->take(id);
    }
  };
  if (runtime.post([queued = Queued(waiting_, *id)](std::stop_token) mutable {
        auto waiting = std::exchange(queued.waiting, nullptr);
        if (auto taken = waiting->take(queued.id)) run(std::move(taken));
      }))
    return;
  if (auto taken = waiting_->take(*id)) run(std::move(taken));
}

void Restores::finish() {
  std::vector<Restore> left;
  {
    std::lock_guard lock(waiting_->mutex);
    waiting_->finished = true;
    for (auto& [id, restore] : waiting_->restores) left.push_back(std::move(restore));
    waiting_->restores.clear();
  }
  for (auto& restore : left) run(std::move(restore));
}

}  // namespace shell::delivery
