// The application's hold on its window shell: every part that may outlive the shell (a pool task,
// a timer, a platform thread's callback) reaches the windows through a copy of this handle, never a
// raw pointer. The owner closes it on the main thread before it destroys the shell; from then on
// every call is refused (false, none, nothing done) instead of reaching a shell that is gone, and
// every post is dropped. Calls from other threads hold the shell open for their length (a few
// microseconds; current_url up to its two seconds, cut short by the close).
//
// Threads: post, emit, evaluate, current_url, exit and closed from any thread; the others, as on
// WindowShell, on the main thread only. close() on the main thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/main_thread.h"
#include "platform/shell/window_shell.h"

namespace platform::shell {

class ShellHandle {
 public:
  // A handle on no shell: refuses everything.
  ShellHandle() = default;
  // A handle on `shell`, which must stay alive until close().
  explicit ShellHandle(WindowShell& shell);

  // Runs `task` on the main thread soon; false (dropped) once closed. Any thread.
  [[nodiscard]] bool post(std::move_only_function<void()> task) const;
  // Runs `task` on the main thread and waits for it, as MainThread::post_and_wait; refused as
  // closed on a handle on no shell. Any thread.
  [[nodiscard]] std::expected<void, PostRefused> post_and_wait(std::move_only_function<void()> task,
                                                               const base::runtime::Deadline& until) const;
  bool emit(std::string_view label, std::string_view event, std::string json_payload) const;
  bool evaluate(std::string_view label, std::string script) const;
  std::optional<std::string> current_url(std::string_view label) const;
  void exit(int status) const;

  // Main thread only.
  std::expected<void, std::string> create_window(const WindowSpec& window_spec) const;
  void show(std::string_view label) const;
  void show_at(std::string_view label, std::uint32_t time) const;
  void hide(std::string_view label) const;
  std::optional<Frame> window_frame(std::string_view label) const;
  std::optional<Frame> work_area(std::string_view label) const;
  void move(std::string_view label, int x, int y) const;
  std::optional<bool> has_focus(std::string_view label) const;
  std::optional<bool> is_visible(std::string_view label) const;
  std::optional<Frame> outer_frame(std::string_view label) const;
  std::optional<bool> is_minimized(std::string_view label) const;
  std::optional<bool> is_maximized(std::string_view label) const;
  bool exists(std::string_view label) const;
  std::optional<std::vector<Monitor>> monitors() const;
  std::optional<Monitor> window_monitor(std::string_view label) const;
  std::optional<Point> pointer() const;
  void resize(std::string_view label, Size size) const;
  void set_keep_above(std::string_view label, bool above) const;
  void set_concealed(std::string_view label, bool concealed) const;
  void focus(std::string_view label) const;
  void minimize(std::string_view label) const;
  void unminimize(std::string_view label) const;
  void maximize(std::string_view label) const;
  void unmaximize(std::string_view label) const;
  void set_background(std::string_view label, Rgb colour) const;
  void begin_drag(std::string_view label) const;
  bool reload(std::string_view label) const;
  bool destroy(std::string_view label) const;
  bool terminate_page(std::string_view label) const;
  // The shell's event loop; 1 at once on a closed handle.
  int run() const;

  // Refuses every later call and post; waits for calls in progress on other threads to end.
  // Idempotent. Main thread only.
  void close() const;
  // True once closed, and for a handle on no shell.
  bool closed() const;

 private:
  struct Core;
  // Calls `body` with the shell, or answers `refused` when there is none (any more).
  template <class R, class F>
  R with_shell(R refused, F&& body) const;

  std::shared_ptr<Core> core_;
};

}  // namespace platform::shell
