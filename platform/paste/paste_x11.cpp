/*
 * Posts Ctrl+V through XTest and tells whether a modifier key is down, over one X connection that
 * X11Paste owns and closes. XTest is looked for once, at construction; without it may_post() is
 * false and send_paste() posts nothing, while keys_released() still works.
 */
#include "platform/paste/paste_x11.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <mutex>

namespace platform::paste {
namespace {

class X11Paste final : public Paste {
 public:
  explicit X11Paste(Display* display) : display_(display) {
    int event = 0, error = 0, major = 0, minor = 0;
    xtest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
  }
  ~X11Paste() override { XCloseDisplay(display_); }

  bool may_post() override { return xtest_; }
  bool secure_input() override { return false; }

  bool keys_released() override {
    std::lock_guard lock(mutex_);
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    XModifierKeymap* map = XGetModifierMapping(display_);
    // Without a map nothing can be ruled out, so the answer is the cautious one, as if a key were
    // held.
    if (!map) return false;
    bool held = false;
    // Shift, Control, Mod1 (Alt), Mod3, Mod4 (Super) and Mod5 (AltGr); Lock and Mod2 (Num Lock) are
    // states, not held keys.
    for (int modifier : {ShiftMapIndex, ControlMapIndex, Mod1MapIndex, Mod3MapIndex, Mod4MapIndex, Mod5MapIndex}) {
      for (int i = 0; i < map->max_keypermod; ++i) {
        const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
        // The keymap has one bit per keycode: keycode 50 is bit 2 of byte 6. Code 0 marks an
        // unused slot in the modifier map.
        if (code != 0 && (keys[code / 8] & (1 << (code % 8)))) held = true;
      }
    }
    XFreeModifiermap(map);
    return !held;
  }

  bool send_paste(std::int32_t) override {
    std::lock_guard lock(mutex_);
    if (!xtest_) return false;
    const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
    const KeyCode v = XKeysymToKeycode(display_, XK_v);
    // Zero means the keyboard mapping has no such key. Checked before the first press, so that
    // Control is not left down without its V.
    if (control == 0 || v == 0) return false;
    const bool sent = XTestFakeKeyEvent(display_, control, True, CurrentTime) &&
                      XTestFakeKeyEvent(display_, v, True, CurrentTime) &&
                      XTestFakeKeyEvent(display_, v, False, CurrentTime) &&
                      XTestFakeKeyEvent(display_, control, False, CurrentTime);
    // Xlib buffers requests; this sends them and waits until the server has processed them.
    XSync(display_, False);
    return sent;
  }

 private:
  std::mutex mutex_;
  Display* display_;
  bool xtest_ = false;
};

}  // namespace

std::expected<std::shared_ptr<Paste>, std::string> x11_paste() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::unexpected(std::string("Could not open the X display."));
  return std::make_shared<X11Paste>(display);
}

}  // namespace platform::paste
