/*
 * Finds the active window through properties on the X root window, reads that window's process id,
 * and joins it with the process's launch instant to form a Target. Activation goes the other way,
 * from a pid to a listed window, and asks the window manager to raise it. The display connection
 * is shared under mutex_, while alive() and display_name() ask only about processes and take no
 * lock.
 */
#include "platform/frontmost/frontmost_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <mutex>
#include <vector>

#include "platform/frontmost/process_launch.h"
#include "platform/x11/errors.h"

namespace platform::frontmost {
namespace {

// The 32-bit items of a window property (Xlib hands them over as longs).
std::vector<unsigned long> property(Display* display, Window window, Atom name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  const int status =
      XGetWindowProperty(display, window, name, 0, 4096, False, type, &actual, &format, &count, &after, &data);
  if (status == Success && data && actual == type && format == 32) {
    auto* items = reinterpret_cast<unsigned long*>(data);
    out.assign(items, items + count);
  }
  // Xlib can allocate a block even when the property has no items or another type, so it is freed
  // whatever the checks above decided.
  if (data) XFree(data);
  return out;
}

class X11Frontmost final : public Frontmost {
 public:
  // Takes over the connection; the destructor closes it.
  explicit X11Frontmost(Display* display) : display_(display) {
    x11::trap_errors(display_);
    // False creates a missing atom instead of returning None.
    active_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    pid_ = XInternAtom(display_, "_NET_WM_PID", False);
    clients_ = XInternAtom(display_, "_NET_CLIENT_LIST", False);
  }
  ~X11Frontmost() override {
    x11::release_errors(display_);
    XCloseDisplay(display_);
  }

  std::optional<Target> foreground() const override {
    std::lock_guard lock(mutex_);
    auto window = property(display_, DefaultRootWindow(display_), active_, XA_WINDOW);
    (void)x11::take_errors(display_);
    // A root property holding None means that no window is active.
    if (window.empty() || window[0] == None) return std::nullopt;
    auto pid = pid_of(window[0]);
    if (!pid) return std::nullopt;
    auto launched = launch_instant(*pid);
    if (!launched) return std::nullopt;
    return Target{*launched, *pid};
  }

  bool alive(const Target& target) const override {
    if (target.pid <= 0) return false;
    // The instant is read afresh each time: a reused pid gives a different one and fails the
    // comparison.
    auto launched = launch_instant(target.pid);
    return launched && Target{*launched, target.pid} == target;
  }

  std::optional<std::string> display_name(const Target& target) const override {
    if (!alive(target)) return std::nullopt;
    return process_name(target.pid);
  }

  bool activate(const Target& target) override {
    if (!alive(target)) return false;
    std::lock_guard lock(mutex_);
    const Window root = DefaultRootWindow(display_);
    for (unsigned long window : property(display_, root, clients_, XA_WINDOW)) {
      // A window without a usable pid gives an empty optional, which never equals a number, so it
      // is skipped. The first match gets the request.
      if (pid_of(window) != target.pid) continue;
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = active_;
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;  // source: a pager, which window managers obey without focus-stealing checks
      event.xclient.data.l[1] = CurrentTime;
      // The event goes to the root window with the substructure masks, which is where a window
      // manager listens for such requests.
      XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
      // XSendEvent only queues the request; this round trip makes any error it causes arrive
      // before the check below.
      XSync(display_, False);
      return x11::take_errors(display_) == 0;
    }
    (void)x11::take_errors(display_);
    return false;
  }

 private:
  // The caller holds mutex_.
  std::optional<std::int32_t> pid_of(unsigned long window) const {
    auto pid = property(display_, window, pid_, XA_CARDINAL);
    (void)x11::take_errors(display_);
    // 0x7fffffff is the largest value the signed result can hold; 0x80000000 would turn negative
    // in the cast.
    if (pid.empty() || pid[0] == 0 || pid[0] > 0x7fffffffUL) return std::nullopt;
    return static_cast<std::int32_t>(pid[0]);
  }

  mutable std::mutex mutex_;
  Display* display_;
  Atom active_, pid_, clients_;
};

}  // namespace

std::expected<std::shared_ptr<Frontmost>, std::string> x11_frontmost() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::unexpected(std::string("Could not open the X display."));
  return std::make_shared<X11Frontmost>(display);
}

}  // namespace platform::frontmost
