// Xlib reports request errors (a window that vanished between two calls, say) to one process-wide
// handler whose default ends the process. A connection registered here has its errors counted
// instead; other connections' errors go to the handler that was installed before. Any thread.
#pragma once

#include <X11/Xlib.h>

namespace platform::x11 {

void trap_errors(Display* display);
void release_errors(Display* display);
// The errors counted on `display` since the last call (after an XSync, to see a request's own).
int take_errors(Display* display);

}  // namespace platform::x11
