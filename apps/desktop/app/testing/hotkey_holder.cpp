// Another client holding a hotkey: grabs Ctrl+Alt+D on the root window (as a plain grab, without
// the lock variants, so that any one variant held is enough to refuse the chord), says "holding"
// once the server has taken it, and keeps it until standard input closes.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "hotkey holder: no display\n");
    return 1;
  }
  static bool refused = false;
  XSetErrorHandler([](Display*, XErrorEvent*) {
    refused = true;
    return 0;
  });
  const KeyCode d = XKeysymToKeycode(display, XK_d);
  XGrabKey(display, d, ControlMask | Mod1Mask, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  if (refused) {
    std::fprintf(stderr, "hotkey holder: Ctrl+Alt+D is taken already\n");
    return 1;
  }
  std::printf("holding\n");
  std::fflush(stdout);
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {  // raw-fs: waits for stdin to close
  }
  XCloseDisplay(display);
  return 0;
}
