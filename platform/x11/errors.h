// Xlib reports request errors (a window that vanished between two calls, say) to one process-wide
// handler whose default ends the process, and which a toolkit started later (GTK in the
// application) replaces with its own. A connection registered here has its errors caught on its
// own queue, ahead of whatever handler the process has, and counted. Any thread.
#pragma once

#include <X11/Xlib.h>

namespace platform::x11 {

void trap_errors(Display* display);
// Before the connection closes.
void release_errors(Display* display);
// The errors counted on `display` since the last call (after an XSync, to see a request's own).
int take_errors(Display* display);

}  // namespace platform::x11
