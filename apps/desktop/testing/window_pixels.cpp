// Watches how a window looks on the screen from the moment it is mapped: as fast as the server
// answers, it reads the window's rectangle off the screen and prints what a person would see there,
// one line each time that changes:
//   sample id=ID depth=D WxH+X+Y corners=N shown=S colours=C black=B [outside=O]
// N: how many of the window's four corner pixels show the desktop (the colour at point DESK_X,DESK_Y
// of the screen, outside every window); S: how many of its pixels differ from the desktop; C: how
// many colours those pixels have (1: a flat fill, nothing of a page drawn yet); B: how many of them
// are black. With INSET and RADIUS, O: how many of the pixels that differ from the desktop lie
// outside the rounded rectangle INSET pixels inside the window with corners of RADIUS (a pixel is
// inside when its centre is), where the page draws nothing. Prints "hidden" when the window leaves
// the screen. Runs until it is ended.
// Usage: window_pixels NAME DESK_X DESK_Y [INSET RADIUS]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

namespace {

int ignore_errors(Display*, XErrorEvent*) { return 0; }

bool named(Display* display, Window window, const char* name) {
  char* title = nullptr;
  if (!XFetchName(display, window, &title) || !title) return false;
  const bool same = std::strcmp(title, name) == 0;
  XFree(title);
  return same;
}

bool viewable(Display* display, Window window, XWindowAttributes& attributes) {
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The viewable window called `name`: a child of the root, or of a window manager's frame there.
Window find(Display* display, const char* name) {
  Window root_return, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return 0;
  Window found = 0;
  XWindowAttributes attributes;
  for (unsigned i = 0; i < count && !found; ++i) {
    if (named(display, children[i], name) && viewable(display, children[i], attributes)) {
      found = children[i];
      break;
    }
    Window* inner = nullptr;
    unsigned inner_count = 0;
    if (XQueryTree(display, children[i], &root_return, &parent, &inner, &inner_count)) {
      for (unsigned j = 0; j < inner_count; ++j)
        if (named(display, inner[j], name) && viewable(display, inner[j], attributes)) {
          found = inner[j];
          break;
        }
      if (inner) XFree(inner);
    }
  }
  if (children) XFree(children);
  return found;
}

unsigned long pixel_at(XImage* image, int x, int y) { return XGetPixel(image, x, y) & 0xffffff; }

// Whether the centre of pixel (x, y) of a window w x h lies inside its rounded rectangle `inset`
// pixels inside its edges with corners of `radius`.
bool inside(int x, int y, int w, int h, int inset, int radius) {
  const double cx = x + 0.5, cy = y + 0.5;
  const double left = inset, top = inset, right = w - inset, bottom = h - inset;
  if (cx < left || cx > right || cy < top || cy > bottom) return false;
  const double r = std::min<double>(radius, std::min(right - left, bottom - top) / 2);
  const double dx = cx < left + r ? left + r - cx : (cx > right - r ? cx - (right - r) : 0);
  const double dy = cy < top + r ? top + r - cy : (cy > bottom - r ? cy - (bottom - r) : 0);
  return dx * dx + dy * dy <= r * r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: window_pixels NAME DESK_X DESK_Y [INSET RADIUS]\n");
    return 2;
  }
  const char* name = argv[1];
  const int desk_x = std::atoi(argv[2]), desk_y = std::atoi(argv[3]);
  const bool outlined = argc == 6;
  const int inset = outlined ? std::atoi(argv[4]) : 0, radius = outlined ? std::atoi(argv[5]) : 0;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);  // the window may go at any moment
  const Window root = DefaultRootWindow(display);
  Window window = 0;
  std::string last;
  for (;;) {
    XWindowAttributes attributes;
    if (!window || !viewable(display, window, attributes)) window = find(display, name);
    if (!window || !viewable(display, window, attributes)) {
      if (!last.empty() && last != "hidden") std::printf("%s\n", (last = "hidden").c_str());
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    const int w = attributes.width, h = attributes.height;
    XImage* desk = XGetImage(display, root, desk_x, desk_y, 1, 1, AllPlanes, ZPixmap);
    XImage* image = XGetImage(display, root, x, y, w, h, AllPlanes, ZPixmap);
    // A window that moved or changed size while it was read shows pixels of another place or
    // size: such a sample is dropped. (Holding the server for the read instead starved the window
    // manager, the compositor and the program, two watchers reading back to back.)
    XWindowAttributes after;
    int x_after = 0, y_after = 0;
    const bool same = viewable(display, window, after) &&
                      XTranslateCoordinates(display, window, root, 0, 0, &x_after, &y_after, &child) &&
                      after.width == w && after.height == h && after.depth == attributes.depth && x_after == x &&
                      y_after == y;
    if (!desk || !image || !same) {
      if (desk) XDestroyImage(desk);
      if (image) XDestroyImage(image);
      continue;
    }
    const unsigned long bare = pixel_at(desk, 0, 0);
    int corners = 0;
    for (auto [cx, cy] : {std::pair{1, 1}, {w - 2, 1}, {1, h - 2}, {w - 2, h - 2}})
      if (pixel_at(image, cx, cy) == bare) ++corners;
    long shown = 0, black = 0, outside = 0;
    std::set<unsigned long> colours;
    for (int py = 0; py < h; ++py)
      for (int px = 0; px < w; ++px) {
        const unsigned long p = pixel_at(image, px, py);
        if (p == bare) continue;
        ++shown;
        if (p == 0) ++black;
        if (outlined && !inside(px, py, w, h, inset, radius)) ++outside;
        colours.insert(p);
      }
    XDestroyImage(desk);
    XDestroyImage(image);
    char line[256];
    const int n = std::snprintf(line, sizeof line,
                                "sample id=0x%lx depth=%d %dx%d+%d+%d corners=%d shown=%ld colours=%zu black=%ld", window,
                                attributes.depth, w, h, x, y, corners, shown, colours.size(), black);
    if (outlined && n > 0) std::snprintf(line + n, sizeof line - n, " outside=%ld", outside);
    if (line != last) {
      std::printf("%s\n", line);
      std::fflush(stdout);
      last = line;
    }
  }
}
