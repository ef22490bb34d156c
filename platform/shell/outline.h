// The pixels of a window's outline (window_shell.h), for a toolkit that cuts windows to a region.
#pragma once

#include <vector>

#include "platform/shell/window_shell.h"

namespace platform::shell {

// The outline of a window now `size` logical pixels, made `made_height` high, as rectangles of its
// logical pixels, top to bottom, each a run of rows with the same span. A pixel is in when its
// centre lies inside the rounded rectangle. None when nothing is left inside the inset.
std::vector<Frame> outline_rects(const Outline& outline, Size size, int made_height);

}  // namespace platform::shell
