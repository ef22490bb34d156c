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
#include "base/testing/wait.h"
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
    bool minimized = false;
    bool maximized = false;
    bool keep_above = false;
    bool concealed = false;  // a transparent window only
    std::optional<Rgb> background = std::nullopt;
    int reloads = 0;
    int drags = 0;
    int focus_requests = 0;
    bool page_terminated = false;
    std::uint32_t shown_at = 0;  // the input time of the last show_at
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
    const auto at = window_spec.position.value_or(Point{});
    Window w{window_spec, window_spec.visible, page_base_ + window_spec.page,
             Frame{at.x, at.y, window_spec.width, window_spec.height}};
    w.maximized = window_spec.maximized;
    w.keep_above = window_spec.keep_above;
    w.background = window_spec.background;
    windows_[window_spec.label] = std::move(w);
    ++created_;
    cv_.notify_all();
    return {};
  }
  void show(std::string_view label) override { set_visible(label, true); }
  void show_at(std::string_view label, std::uint32_t time) override {
    change(label, [&](Window& w) { w.visible = true, w.shown_at = time; });
  }
  void hide(std::string_view label) override { set_visible(label, false); }
  std::optional<Frame> window_frame(std::string_view label) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return std::nullopt;
    return it->second.frame;
  }
  std::optional<Frame> outer_frame(std::string_view label) override { return window_frame(label); }
  std::optional<Frame> work_area(std::string_view label) override {
    auto monitor = window_monitor(label);
    if (!monitor) return std::nullopt;
    return monitor->work_area;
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
  std::optional<bool> is_minimized(std::string_view label) override {
    return query(label, [](const Window& w) { return w.minimized; });
  }
  std::optional<bool> is_maximized(std::string_view label) override {
    return query(label, [](const Window& w) { return w.maximized; });
  }
  bool exists(std::string_view label) override {
    std::lock_guard lock(mutex_);
    return windows_.contains(std::string(label));
  }
  std::optional<std::vector<Monitor>> monitors() override {
    std::lock_guard lock(mutex_);
    return monitors_;
  }
  // The monitor holding the window's top-left corner, else the first.
  std::optional<Monitor> window_monitor(std::string_view label) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    if (it == windows_.end() || !monitors_ || monitors_->empty()) return std::nullopt;
    for (const auto& m : *monitors_) {
      const auto& f = m.frame;
      const auto& w = it->second.frame;
      if (w.x >= f.x && w.x < f.x + f.width && w.y >= f.y && w.y < f.y + f.height) return m;
    }
    return monitors_->front();
  }
  std::optional<Point> pointer() override {
    std::lock_guard lock(mutex_);
    return pointer_;
  }
  void resize(std::string_view label, Size size) override {
    change(label, [&](Window& w) { w.frame.width = size.width, w.frame.height = size.height; });
  }
  void set_keep_above(std::string_view label, bool above) override {
    change(label, [&](Window& w) { w.keep_above = above; });
  }
  void set_concealed(std::string_view label, bool concealed) override {
    change(label, [&](Window& w) { w.concealed = w.window_spec.transparent && concealed; });
  }
  void focus(std::string_view label) override {
    change(label, [&](Window& w) { ++w.focus_requests; });
  }
  void minimize(std::string_view label) override {
    change(label, [&](Window& w) { w.minimized = true; });
  }
  void unminimize(std::string_view label) override {
    change(label, [&](Window& w) { w.minimized = false; });
  }
  void maximize(std::string_view label) override {
    change(label, [&](Window& w) { w.maximized = true; });
  }
  void unmaximize(std::string_view label) override {
    change(label, [&](Window& w) { w.maximized = false; });
  }
  void set_background(std::string_view label, Rgb colour) override {
    change(label, [&](Window& w) { w.background = colour; });
  }
  void begin_drag(std::string_view label) override {
    change(label, [&](Window& w) { ++w.drags; });
  }
  bool reload(std::string_view label) override {
    return change(label, [&](Window& w) { ++w.reloads; });
  }
  bool destroy(std::string_view label) override {
    std::lock_guard lock(mutex_);
    const bool erased = windows_.erase(std::string(label)) != 0;
    cv_.notify_all();
    return erased;
  }
  bool terminate_page(std::string_view label) override {
    return change(label, [&](Window& w) { w.page_terminated = true; });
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

  // The displays the shell reports (none: the query fails); one 1920 × 1080 display at first.
  void set_monitors(std::optional<std::vector<Monitor>> monitors) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
  }
  void set_pointer(std::optional<Point> at) {
    std::lock_guard lock(mutex_);
    pointer_ = at;
  }
  // Windows made so far, those destroyed since included.
  int created() const {
    std::lock_guard lock(mutex_);
    return created_;
  }
  // Changes a window as the user or the window manager would (minimise, move, ...).
  template <class F>
  void alter(std::string_view label, F&& f) {
    std::lock_guard lock(mutex_);
    f(windows_.at(std::string(label)));
  }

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
  bool wait_for_evaluated(std::size_t n, std::chrono::milliseconds timeout = base::testing::kWait) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return evaluated_.size() >= n; });
  }
  std::vector<Emitted> emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
  }
  // Waits (for real, at most `timeout`) until `n` events went out.
  bool wait_for_events(std::size_t n, std::chrono::milliseconds timeout = base::testing::kWait) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return emitted_.size() >= n; });
  }
  // Waits (for real, at most `timeout`) until the window exists.
  bool wait_for_window(std::string_view label, std::chrono::milliseconds timeout = base::testing::kWait) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return windows_.contains(std::string(label)); });
  }
  std::optional<int> exit_status() const {
    std::lock_guard lock(mutex_);
    return exit_status_;
  }
  bool wait_for_exit(std::chrono::milliseconds timeout = base::testing::kWait) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return exit_status_.has_value(); });
  }
  // Waits (for real, at most `timeout`) until a main-thread task is queued and not yet run.
  bool wait_for_posted(std::chrono::milliseconds timeout = base::testing::kWait) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return !posted_.empty(); });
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
  template <class F>
  bool change(std::string_view label, F&& f) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return false;
    f(it->second);
    return true;
  }
  template <class F>
  std::optional<bool> query(std::string_view label, F&& f) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return std::nullopt;
    return f(it->second);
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
  std::optional<std::vector<Monitor>> monitors_ =
      std::vector<Monitor>{{Frame{0, 0, 1920, 1080}, Frame{0, 0, 1920, 1080}, 1.0}};
  std::optional<Point> pointer_;
  int created_ = 0;
  const MainThread main_;  // last: its queue is the members above
};

}  // namespace platform::shell
