// The runtime's weights downloads: one background task per model fetches the catalogue's source
// into `<file>.part`, resuming with a range request from what that file already holds, compares the
// size with the catalogue while it streams, renames the file to its final name and verifies it.
// Progress and the outcome show only through the model's weights state; nothing is returned to the
// caller of `ManagedRuntime::download`, which has already succeeded.
//
// The partial file survives every failure except a partial file larger than the model and a body
// that ran past the model's size, so a later download resumes from it. Sources must be https, or
// http on a loopback host.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/http/client.h"
#include "base/runtime/thread_pool.h"

namespace local_stt::managed {

// Whether `url` is an address weights may come from: "https" with any host, or "http" with the host
// exactly 127.0.0.1, localhost or [::1] (any port). A URL that does not parse is refused.
bool acceptable_source(std::string_view url);

// Whether the address names a host under the reserved ".invalid" domain: the placeholder a build
// without the real model catalogue carries.
bool placeholder_source(std::string_view url);
inline constexpr std::string_view kCatalogueNotConfigured =
    "The model catalogue is not configured in this build, so local models cannot be downloaded.";

// The running download tasks of one runtime. Destroying it cancels every transfer and joins the
// tasks; the runtime holds it last, so the tasks never outlive what they use. Thread-safe.
class Downloads {
 public:
  struct Running {
    std::stop_source cancel;
    std::shared_ptr<std::atomic<std::uint64_t>> progress;
  };

  Downloads();
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Registers a download of `id` starting from `offset`; false when one is registered already.
  bool add(const std::string& id, Running running);
  void remove(std::string_view id);
  // Triggers the cancellation of `id`'s download, if one runs.
  void cancel(std::string_view id);
  // Bytes in the partial file of `id`'s running download.
  std::optional<std::uint64_t> progress(std::string_view id) const;
  bool running(std::string_view id) const;

  // The client reserved for downloads: 20-second connect deadline, no total deadline, redirects to
  // https only; made on first use. Nothing when the HTTP library cannot start.
  std::shared_ptr<base::http::Client> client();

  // Runs `task` on a download thread; `wait_idle` waits for it. False once the runtime is going.
  bool post(base::runtime::ThreadPool::Task task);
  // Blocks until every task posted so far has ended.
  void wait_idle();
  void set_stall(std::chrono::milliseconds stall) { stall_.store(stall.count()); }
  std::chrono::milliseconds stall() const { return std::chrono::milliseconds(stall_.load()); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::uint64_t tasks_ = 0;
  std::atomic<std::int64_t> stall_{60'000};
  std::map<std::string, Running, std::less<>> running_;
  std::shared_ptr<base::http::Client> client_;
  // Last: destroyed first, joining the tasks while the members above still exist.
  base::runtime::ThreadPool pool_;
};

}  // namespace local_stt::managed
