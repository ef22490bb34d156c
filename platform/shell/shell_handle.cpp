/*
 * Passes window calls on to a shell that may be closed while copies of the handle are still in
 * use. The copies share one core, which holds a bare pointer to the shell and a handle on the main
 * thread. Calls on the shell go through with_shell, which gives its body the live shell or returns
 * the caller's refusal value; posts go straight to the main-thread handle and take no lock here.
 * close() shuts that handle first and then clears the pointer, so it has to finish before the
 * owner destroys the shell.
 */
#include "platform/shell/shell_handle.h"

#include <mutex>
#include <shared_mutex>

#include "base/check.h"

namespace platform::shell {

// Shared by the copies of a handle, so a close() through one of them reaches the others. It
// doesn't own the shell and may outlive it.
struct ShellHandle::Core {
  Core(WindowShell& window_shell, MainThread main_thread) : shell(&window_shell), main(std::move(main_thread)) {}
  // Cleared by close() under the exclusive lock; read under a shared one off the main thread. On the
  // main thread, where close() runs, it is read without the lock (a call there may come back in).
  WindowShell* shell;
  std::shared_mutex mutex;
  // Never reassigned, so it is used without the mutex, and it can still refuse posts after the
  // shell is gone.
  const MainThread main;
};

ShellHandle::ShellHandle(WindowShell& shell) : core_(std::make_shared<Core>(shell, shell.main_thread())) {}

// Runs `body` at most once and before returning, so callers may capture their arguments by
// reference and move strings out of them. R comes from `refused`, which therefore has to be of the
// full result type.
template <class R, class F>
R ShellHandle::with_shell(R refused, F&& body) const {
  if (!core_) return refused;
  // The pointer is written on this thread alone, so the unlocked read is no race. With a shared
  // lock here, a close() made from inside `body` would wait for its own thread: run(), for one,
  // stays in `body` for the whole event loop.
  if (core_->main.is_current()) return core_->shell ? body(*core_->shell) : refused;
  // Held until `body` has returned, so close() can't clear the pointer while this thread is inside
  // the shell. The pointer is tested after locking because a close may have come first.
  std::shared_lock lock(core_->mutex);
  return core_->shell ? body(*core_->shell) : refused;
}

bool ShellHandle::post(std::move_only_function<void()> task) const {
  // The loop skips what a closed handle queued, and the handle is closed before the shell goes, so
  // a task that runs finds the shell there.
  return core_ && core_->main.post(std::move(task));
}

// Only a handle on no shell is answered here; after close() the refusal comes from the main-thread
// handle.
std::expected<void, PostRefused> ShellHandle::post_and_wait(std::move_only_function<void()> task,
                                                           const base::runtime::Deadline& until) const {
  if (!core_) return std::unexpected(PostRefused::closed);
  return core_->main.post_and_wait(std::move(task), until);
}

// False covers both a closed handle and a label that names no window.
bool ShellHandle::emit(std::string_view label, std::string_view event, std::string json_payload) const {
  return with_shell(false, [&](WindowShell& shell) { return shell.emit(label, event, std::move(json_payload)); });
}

bool ShellHandle::evaluate(std::string_view label, std::string script) const {
  return with_shell(false, [&](WindowShell& shell) { return shell.evaluate(label, std::move(script)); });
}

// Off the main thread the shared lock is held for the whole wait, which is why close() has to end
// that wait before it locks.
std::optional<std::string> ShellHandle::current_url(std::string_view label) const {
  return with_shell(std::optional<std::string>(), [&](WindowShell& shell) { return shell.current_url(label); });
}

// A void shell call can't be the result of with_shell, so the comma gives the lambda an int 0 to
// match the refusal value. Callers can't tell a refused call from a completed one.
void ShellHandle::exit(int status) const {
  with_shell(0, [&](WindowShell& shell) { return shell.exit(status), 0; });
}

// Refusal is an error text here, in the same form as a failure reported by the shell.
std::expected<void, std::string> ShellHandle::create_window(const WindowSpec& window_spec) const {
  return with_shell(std::expected<void, std::string>(std::unexpected("The windows are closed.")),
                    [&](WindowShell& shell) { return shell.create_window(window_spec); });
}

void ShellHandle::show(std::string_view label) const {
  with_shell(0, [&](WindowShell& shell) { return shell.show(label), 0; });
}

void ShellHandle::show_at(std::string_view label, std::uint32_t time) const {
  with_shell(0, [&](WindowShell& shell) { return shell.show_at(label, time), 0; });
}

void ShellHandle::hide(std::string_view label) const {
  with_shell(0, [&](WindowShell& shell) { return shell.hide(label), 0; });
}

std::optional<Frame> ShellHandle::window_frame(std::string_view label) const {
  return with_shell(std::optional<Frame>(), [&](WindowShell& shell) { return shell.window_frame(label); });
}

std::optional<Frame> ShellHandle::work_area(std::string_view label) const {
  return with_shell(std::optional<Frame>(), [&](WindowShell& shell) { return shell.work_area(label); });
}

void ShellHandle::move(std::string_view label, int x, int y) const {
  with_shell(0, [&](WindowShell& shell) { return shell.move(label, x, y), 0; });
}

std::optional<bool> ShellHandle::has_focus(std::string_view label) const {
  return with_shell(std::optional<bool>(), [&](WindowShell& shell) { return shell.has_focus(label); });
}

// Three answers: true, false for a window that is not on screen, and none for no such window or a
// closed handle. Testing only whether the optional is set would take a hidden window for a visible
// one.
std::optional<bool> ShellHandle::is_visible(std::string_view label) const {
  return with_shell(std::optional<bool>(), [&](WindowShell& shell) { return shell.is_visible(label); });
}

std::optional<Frame> ShellHandle::outer_frame(std::string_view label) const {
  return with_shell(std::optional<Frame>(), [&](WindowShell& shell) { return shell.outer_frame(label); });
}

std::optional<bool> ShellHandle::is_minimized(std::string_view label) const {
  return with_shell(std::optional<bool>(), [&](WindowShell& shell) { return shell.is_minimized(label); });
}

std::optional<bool> ShellHandle::is_maximized(std::string_view label) const {
  return with_shell(std::optional<bool>(), [&](WindowShell& shell) { return shell.is_maximized(label); });
}

bool ShellHandle::exists(std::string_view label) const {
  return with_shell(false, [&](WindowShell& shell) { return shell.exists(label); });
}

std::optional<std::vector<Monitor>> ShellHandle::monitors() const {
  return with_shell(std::optional<std::vector<Monitor>>(), [&](WindowShell& shell) { return shell.monitors(); });
}

std::optional<Monitor> ShellHandle::window_monitor(std::string_view label) const {
  return with_shell(std::optional<Monitor>(), [&](WindowShell& shell) { return shell.window_monitor(label); });
}

std::optional<Point> ShellHandle::pointer() const {
  return with_shell(std::optional<Point>(), [&](WindowShell& shell) { return shell.pointer(); });
}

void ShellHandle::resize(std::string_view label, Size size) const {
  with_shell(0, [&](WindowShell& shell) { return shell.resize(label, size), 0; });
}

void ShellHandle::set_keep_above(std::string_view label, bool above) const {
  with_shell(0, [&](WindowShell& shell) { return shell.set_keep_above(label, above), 0; });
}

void ShellHandle::set_concealed(std::string_view label, bool concealed) const {
  with_shell(0, [&](WindowShell& shell) { return shell.set_concealed(label, concealed), 0; });
}

void ShellHandle::focus(std::string_view label) const {
  with_shell(0, [&](WindowShell& shell) { return shell.focus(label), 0; });
}

void ShellHandle::minimize(std::string_view label) const {
  with_shell(0, [&](WindowShell& shell) { return shell.minimize(label), 0; });
}

void ShellHandle::unminimize(std::string_view label) const {
  with_shell(0, [&](WindowShell& shell) { return shell.unminimize(label), 0; });
}

void ShellHandle::maximize(std::string_view label) const {
  with_shell(0, [&](WindowShell& shell) { return shell.maximize(label), 0; });
}

void ShellHandle::unmaximize(std::string_view label) const {
  with_shell(0, [&](WindowShell& shell) { return shell.unmaximize(label), 0; });
}

void ShellHandle::set_background(std::string_view label, Rgb colour) const {
  with_shell(0, [&](WindowShell& shell) { return shell.set_background(label, colour), 0; });
}

void ShellHandle::begin_drag(std::string_view label) const {
  with_shell(0, [&](WindowShell& shell) { return shell.begin_drag(label), 0; });
}

bool ShellHandle::reload(std::string_view label) const {
  return with_shell(false, [&](WindowShell& shell) { return shell.reload(label); });
}

bool ShellHandle::destroy(std::string_view label) const {
  return with_shell(false, [&](WindowShell& shell) { return shell.destroy(label); });
}

bool ShellHandle::terminate_page(std::string_view label) const {
  return with_shell(false, [&](WindowShell& shell) { return shell.terminate_page(label); });
}

// Holds no lock while the loop runs, so callbacks inside it may call back through the handle or
// close it.
int ShellHandle::run() const {
  return with_shell(1, [](WindowShell& shell) { return shell.run(); });
}

void ShellHandle::close() const {
  if (!core_) return;
  PZ_DCHECK(core_->main.is_current(), "the windows are closed on the main thread");
  // First the main thread: nothing queued runs any more, and a current_url waiting for the loop
  // (holding the shared lock) is released instead of keeping this close waiting for its deadline.
  core_->main.close();
  // Waits for bodies still running on other threads; once it is held, later ones find null. A
  // second close() passes through the same steps and stores null again.
  std::unique_lock lock(core_->mutex);
  core_->shell = nullptr;
}

// Off the main thread a false answer may be out of date on return, so it doesn't promise that a
// following call gets through; that call makes its own test.
bool ShellHandle::closed() const {
  if (!core_) return true;
  if (core_->main.is_current()) return core_->shell == nullptr;
  std::shared_lock lock(core_->mutex);
  return core_->shell == nullptr;
}

}  // namespace platform::shell
