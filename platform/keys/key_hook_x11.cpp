#include "platform/keys/key_hook_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

namespace platform::keys {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// The display with raw key events selected on its root window, and the XInput opcode its events
// carry; none when the display cannot be opened or lacks XInput 2.1.
std::optional<std::pair<DisplayPtr, int>> open_watch() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return std::nullopt;
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display.get(), "XInputExtension", &opcode, &event, &error)) return std::nullopt;
  // Raw events reach every client from XInput 2.1 on, grabs or not.
  int major = 2, minor = 1;
  if (XIQueryVersion(display.get(), &major, &minor) != Success || (major == 2 && minor < 1)) return std::nullopt;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
  XISelectEvents(display.get(), DefaultRootWindow(display.get()), &mask, 1);
  XSync(display.get(), False);
  return std::make_pair(std::move(display), opcode);
}

// The watch sleeps in poll() on the display's connection and on an eventfd that wake() and a stop
// write: an idle keyboard costs no wake-up at all.
class X11Tap final : public KeyTap {
 public:
  X11Tap(DisplayPtr display, int opcode, int wake) : display_(std::move(display)), opcode_(opcode), wake_(wake) {}
  ~X11Tap() override { ::close(wake_); }
  X11Tap(const X11Tap&) = delete;
  X11Tap& operator=(const X11Tap&) = delete;

  void wake() override {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);  // raw-fs: an eventfd, not a file
  }

  bool pump(std::stop_token stop, const std::function<void(const KeyEvent&)>& on_event) override {
    Display* d = display_.get();
    std::stop_callback on_stop(stop, [this] { wake(); });
    if (XPending(d) == 0 && !stop.stop_requested()) {
      pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0) return errno == EINTR;
      if ((fds[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);  // raw-fs: an eventfd, not a file
      }
      if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    }
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != opcode_ || !XGetEventData(d, cookie)) continue;
      if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        KeyEvent key;
        key.keycode = static_cast<std::uint32_t>(raw->detail);
        key.keysym = static_cast<std::uint32_t>(XkbKeycodeToKeysym(d, static_cast<KeyCode>(raw->detail), 0, 0));
        key.down = cookie->evtype == XI_RawKeyPress;
        XFreeEventData(d, cookie);
        on_event(key);
      } else {
        XFreeEventData(d, cookie);
      }
    }
    return true;
  }

 private:
  DisplayPtr display_;
  int opcode_;
  int wake_;
};

class X11KeyHook final : public KeyHook {
 public:
  bool available() override { return true; }
  std::expected<std::unique_ptr<KeyTap>, std::string> open() override {
    auto watch = open_watch();
    if (!watch) return std::unexpected(std::string("The X display offers no XInput 2.1 raw key events."));
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
      return std::unexpected(std::string("The keyboard watch has no way to be woken: ") + std::strerror(errno));
    return std::make_unique<X11Tap>(std::move(watch->first), watch->second, wake);
  }
};

}  // namespace

std::shared_ptr<KeyHook> x11_key_hook() { return std::make_shared<X11KeyHook>(); }

}  // namespace platform::keys
