#include "platform/keys/key_hook_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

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

class X11Tap final : public KeyTap {
 public:
  X11Tap(DisplayPtr display, int opcode) : display_(std::move(display)), opcode_(opcode) {}

  // A pump is at most one interval long, so a stop is honoured within it.
  bool pump(std::chrono::milliseconds interval, std::stop_token,
            const std::function<void(const KeyEvent&)>& on_event) override {
    Display* d = display_.get();
    if (XPending(d) == 0) {
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(interval.count()));
      if (ready < 0) return errno == EINTR;
      if (ready > 0 && (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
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
};

class X11KeyHook final : public KeyHook {
 public:
  bool available() override { return true; }
  std::expected<std::unique_ptr<KeyTap>, std::string> open() override {
    auto watch = open_watch();
    if (!watch) return std::unexpected(std::string("The X display offers no XInput 2.1 raw key events."));
    return std::make_unique<X11Tap>(std::move(watch->first), watch->second);
  }
};

}  // namespace

std::shared_ptr<KeyHook> x11_key_hook() { return std::make_shared<X11KeyHook>(); }

}  // namespace platform::keys
