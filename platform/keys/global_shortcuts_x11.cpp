#include "platform/keys/global_shortcuts_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/x11/errors.h"

namespace platform::keys {
namespace {

KeySym keysym_of(std::int32_t key) {
  if (key >= 'A' && key <= 'Z') return XK_a + static_cast<KeySym>(key - 'A');
  if (key >= '0' && key <= '9') return XK_0 + static_cast<KeySym>(key - '0');
  if (key >= 112 && key <= 131) return XK_F1 + static_cast<KeySym>(key - 112);
  switch (key) {
    case 32: return XK_space;
    case 27: return XK_Escape;
    case 8: return XK_BackSpace;
    default: return NoSymbol;
  }
}

unsigned int x_modifiers(std::uint32_t bits) {
  unsigned int mask = 0;
  if (bits & kAlt) mask |= Mod1Mask;
  if (bits & kControl) mask |= ControlMask;
  if (bits & kShift) mask |= ShiftMask;
  if (bits & kSuper) mask |= Mod4Mask;
  return mask;
}

std::uint32_t hotkey_modifiers(unsigned int state) {
  std::uint32_t bits = 0;
  if (state & Mod1Mask) bits |= kAlt;
  if (state & ControlMask) bits |= kControl;
  if (state & ShiftMask) bits |= kShift;
  if (state & Mod4Mask) bits |= kSuper;
  return bits;
}

// Caps Lock and Num Lock (Mod2 on every common layout) must not hide a hotkey.
constexpr unsigned int kLocks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  X11GlobalShortcuts(Display* display, int wake_read, int wake_write, Handler handler)
      : display_(display), wake_read_(wake_read), wake_write_(wake_write), handler_(std::move(handler)) {
    // A grab another client holds fails with an error after the fact, on this connection: the
    // trap counts it, whoever owns the process-wide error handler.
    x11::trap_errors(display_);
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    XSync(display_, False);
    thread_ = std::jthread([this](std::stop_token stop) { loop(stop); });
  }
  ~X11GlobalShortcuts() override {
    thread_.request_stop();
    wake();
    thread_.join();
    // Given back before the connection closes: the server drops a closed client's grabs only
    // once it gets to it, and a new instance asking for the same chord must not find it taken.
    XUngrabKey(display_, AnyKey, AnyModifier, DefaultRootWindow(display_));
    XSync(display_, False);
    x11::release_errors(display_);
    XCloseDisplay(display_);
    ::close(wake_read_);
    ::close(wake_write_);
  }

  std::expected<void, std::string> register_hotkey(const Hotkey& hotkey) override {
    return ask([this, hotkey] { return grab(hotkey); });
  }
  void unregister(const Hotkey& hotkey) override {
    (void)ask([this, hotkey]() -> std::expected<void, std::string> {
      ungrab(hotkey);
      return {};
    });
  }

 private:
  using Request = std::packaged_task<std::expected<void, std::string>()>;

  // Runs the request on the grab thread, which alone uses the connection.
  std::expected<void, std::string> ask(std::function<std::expected<void, std::string>()> work) {
    Request request(std::move(work));
    auto answer = request.get_future();
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return std::unexpected(std::string("Global shortcuts are closed."));
      requests_.push_back(std::move(request));
    }
    wake();
    return answer.get();
  }

  void wake() {
    const char byte = 1;
    (void)!::write(wake_write_, &byte, 1);
  }

  std::expected<void, std::string> grab(const Hotkey& hotkey) {
    if (grabbed_.contains(key_of(hotkey))) return {};
    const KeySym sym = keysym_of(hotkey.key);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
    if (code == 0) return std::unexpected(std::string("The keyboard has no such key."));
    const Window root = DefaultRootWindow(display_);
    const unsigned int mask = x_modifiers(hotkey.modifiers);
    // Every lock variant counts: a client holding only one of them still takes the chord. This
    // thread alone uses the connection, so the errors after the sync are the grabs' own.
    XSync(display_, False);
    (void)x11::take_errors(display_);
    for (unsigned int lock : kLocks) XGrabKey(display_, code, mask | lock, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    if (x11::take_errors(display_) > 0) {
      // Another client holds the combination: give back whatever part was taken.
      for (unsigned int lock : kLocks) XUngrabKey(display_, code, mask | lock, root);
      XSync(display_, False);
      (void)x11::take_errors(display_);
      return std::unexpected(std::string("The combination is held by another application."));
    }
    grabbed_[key_of(hotkey)] = code;
    return {};
  }

  void ungrab(const Hotkey& hotkey) {
    auto it = grabbed_.find(key_of(hotkey));
    if (it == grabbed_.end()) return;
    const unsigned int mask = x_modifiers(hotkey.modifiers);
    for (unsigned int lock : kLocks) XUngrabKey(display_, it->second, mask | lock, DefaultRootWindow(display_));
    XSync(display_, False);
    (void)x11::take_errors(display_);
    if (auto down = down_.find(it->second); down != down_.end() && down->second == hotkey) down_.erase(down);
    grabbed_.erase(it);
  }

  static std::pair<std::uint32_t, std::int32_t> key_of(const Hotkey& h) { return {h.modifiers, h.key}; }

  void deliver(const XKeyEvent& event, bool pressed) {
    if (!pressed) {
      // The modifiers may be let go before the key (typing tools do, people often do), so a release
      // carries whatever is still held: it belongs to the hotkey whose press took the key.
      if (auto it = down_.find(event.keycode); it != down_.end()) {
        const Hotkey hotkey = it->second;
        down_.erase(it);
        handler_(hotkey, false);
      }
      return;
    }
    const std::uint32_t bits = hotkey_modifiers(event.state);
    for (const auto& [key, code] : grabbed_) {
      if (code == event.keycode && key.first == bits) {
        down_[code] = Hotkey{key.first, key.second};
        handler_(Hotkey{key.first, key.second}, true);
        return;
      }
    }
  }

  void loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
      std::deque<Request> requests;
      {
        std::lock_guard lock(mutex_);
        requests.swap(requests_);
      }
      for (auto& r : requests) r();
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyPress || event.type == KeyRelease) deliver(event.xkey, event.type == KeyPress);
      }
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_read_, POLLIN, 0}};
      if (::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN)) {
        char drain[64];
        (void)!::read(wake_read_, drain, sizeof drain);
      }
    }
    std::deque<Request> left;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      left.swap(requests_);
    }
    for (auto& r : left) r();
  }

  Display* display_;
  int wake_read_;
  int wake_write_;
  Handler handler_;
  std::map<std::pair<std::uint32_t, std::int32_t>, KeyCode> grabbed_;  // grab thread only
  std::map<KeyCode, Hotkey> down_;  // keys pressed as a hotkey and not yet released; grab thread only
  std::mutex mutex_;
  std::deque<Request> requests_;
  bool stopped_ = false;
  std::jthread thread_;
};

}  // namespace

std::expected<std::shared_ptr<GlobalShortcuts>, std::string> x11_global_shortcuts(GlobalShortcuts::Handler handler) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::unexpected(std::string("The X display cannot be opened."));
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    XCloseDisplay(display);
    return std::unexpected(std::string("Global shortcuts cannot start."));
  }
  return std::make_shared<X11GlobalShortcuts>(display, pipe_fds[0], pipe_fds[1], std::move(handler));
}

}  // namespace platform::keys
