// The in-memory window shell for tests: windows are records, pages are addresses the test sets,
// emitted events are kept in order, and posted main-thread tasks wait until the test runs them
// (run_posted), or run() plays the event loop; the main-thread handle queues there too and is closed
// when the shell is destroyed. The test plays the pages: invoke() and request() go through the callbacks exactly
// as a page's call would. Thread-safe; the test's own thread plays the main thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>

#include "base/clock.h"
#include "platform/shell/window_shell.h"

namespace platform::shell {

class FakeWindowShell final : public WindowShell {
 public:
  struct Window {
    WindowSpec window_spec;
    bool visible = false;
    std::optional<std::string> url;
    Frame frame{0, 0, 800, 600};
    // What the focus query answers; none makes it fail.
    std::optional<bool> focused = false;
  };
  struct Emitted {
    std::string label;
    std::string event;
    std::string payload;
  };

  // Pages load at `page_base` + the window's page.
  FakeWindowShell(Callbacks callbacks, std::string page_base,
                  std::shared_ptr<base::Clock> clock = base::system_clock())
      : callbacks_(std::move(callbacks)),
        page_base_(std::move(page_base)),
        main_([this](MainThread::Task task) { queue(std::move(task)); }, std::move(clock)) {}
  ~FakeWindowShell() override { main_.close(); }
  FakeWindowShell(const FakeWindowShell&) = delete;
  FakeWindowShell& operator=(const FakeWindowShell&) = delete;

  std::expected<void, std::string> create_window(const WindowSpec& window_spec) override {
    std::lock_guard lock(mutex_);
    if (windows_.contains(window_spec.label)) return std::unexpected("window exists");
    windows_[window_spec.label] = Window{window_spec, window_spec.visible, page_base_ + window_spec.page,
                                         Frame{0, 0, window_spec.width, window_spec.height}};
    cv_.notify_all();
    return {};
  }
  void show(std::string_view label) override { set_visible(label, true); }
  void hide(std::string_view label) override { set_visible(label, false); }
  std::optional<Frame> window_frame(std::string_view label) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return std::nullopt;
    return it->second.frame;
  }
  std::optional<Frame> work_area(std::string_view label) override {
    std::lock_guard lock(mutex_);
    if (!windows_.contains(std::string(label))) return std::nullopt;
    return Frame{0, 0, 1920, 1080};
  }
  void move(std::string_view label, int x, int y) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    if (it != windows_.end()) it->second.frame.x = x, it->second.frame.y = y;
  }
  std::optional<bool> has_focus(std::string_view label) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return std::nullopt;
    return it->second.focused;
  }
  std::optional<bool> is_visible(std::string_view label) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return std::nullopt;
    return it->second.visible;
  }
  bool evaluate(std::string_view label, std::string script) override {
    std::lock_guard lock(mutex_);
    if (!windows_.contains(std::string(label))) return false;
    evaluated_.push_back({std::string(label), std::move(script)});
    cv_.notify_all();
    return true;
  }
  bool emit(std::string_view label, std::string_view event, std::string json_payload) override {
    std::lock_guard lock(mutex_);
    if (!label.empty() && !windows_.contains(std::string(label))) return false;
    emitted_.push_back({std::string(label), std::string(event), std::move(json_payload)});
    cv_.notify_all();
    return true;
  }
  std::optional<std::string> current_url(std::string_view label) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return std::nullopt;
    return it->second.url;
  }
  void post(std::move_only_function<void()> task) override { (void)main_.post(std::move(task)); }
  MainThread main_thread() override { return main_; }
  void exit(int status) override {
    std::lock_guard lock(mutex_);
    if (!exit_status_) exit_status_ = status;
    cv_.notify_all();
  }
  // Plays the event loop: runs posted tasks in order until exit() is called.
  int run() override {
    while (true) {
      std::move_only_function<void()> task;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return exit_status_.has_value() || !posted_.empty(); });
        if (exit_status_) return *exit_status_;
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      task();
    }
  }

  // ---- driving and inspecting ----

  void set_url(std::string_view label, std::optional<std::string> url) {
    std::lock_guard lock(mutex_);
    windows_.at(std::string(label)).url = std::move(url);
  }
  std::optional<Window> window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return std::nullopt;
    return it->second;
  }
  // The focus the window reports (none: the query fails).
  void set_focus(std::string_view label, std::optional<bool> focused) {
    std::lock_guard lock(mutex_);
    windows_.at(std::string(label)).focused = focused;
  }
  // Scripts evaluated in pages, in order: (label, script).
  std::vector<std::pair<std::string, std::string>> evaluated() const {
    std::lock_guard lock(mutex_);
    return evaluated_;
  }
  // Waits (for real, at most `timeout`) until `n` scripts were evaluated.
  bool wait_for_evaluated(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return evaluated_.size() >= n; });
  }
  std::vector<Emitted> emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
  }
  // Waits (for real, at most `timeout`) until `n` events went out.
  bool wait_for_events(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return emitted_.size() >= n; });
  }
  // Waits (for real, at most `timeout`) until the window exists.
  bool wait_for_window(std::string_view label, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return windows_.contains(std::string(label)); });
  }
  std::optional<int> exit_status() const {
    std::lock_guard lock(mutex_);
    return exit_status_;
  }
  bool wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return exit_status_.has_value(); });
  }
  // Runs the main-thread tasks posted so far (and those they post); how many ran.
  std::size_t run_posted() {
    std::size_t ran = 0;
    while (true) {
      std::move_only_function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return ran;
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      task();
      ++ran;
    }
  }
  // A page's IPC call; the answer arrives once the application replies.
  std::future<IpcAnswer> invoke(std::string label, std::string command, std::string args_json) {
    auto promise = std::make_shared<std::promise<IpcAnswer>>();
    auto answer = promise->get_future();
    callbacks_.invoke(std::move(label), std::move(command), std::move(args_json),
                      [promise](IpcAnswer a) { promise->set_value(std::move(a)); });
    return answer;
  }
  std::future<SchemeResponse> request(SchemeRequest request) {
    auto promise = std::make_shared<std::promise<SchemeResponse>>();
    auto answer = promise->get_future();
    callbacks_.scheme(std::move(request), [promise](SchemeResponse r) { promise->set_value(std::move(r)); });
    return answer;
  }
  const Callbacks& callbacks() const { return callbacks_; }

 private:
  void queue(std::move_only_function<void()> task) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
    cv_.notify_all();
  }
  void set_visible(std::string_view label, bool visible) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    if (it != windows_.end()) it->second.visible = visible;
  }

  const Callbacks callbacks_;
  const std::string page_base_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::map<std::string, Window> windows_;
  std::vector<Emitted> emitted_;
  std::vector<std::pair<std::string, std::string>> evaluated_;
  std::deque<std::move_only_function<void()>> posted_;
  std::optional<int> exit_status_;
  const MainThread main_;  // last: its queue is the members above
};

}  // namespace platform::shell
