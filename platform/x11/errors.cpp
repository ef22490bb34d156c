#include "platform/x11/errors.h"

#include <map>
#include <mutex>
#include <utility>

namespace platform::x11 {
namespace {

std::mutex g_mutex;
std::map<Display*, int>* g_counts = nullptr;
XErrorHandler g_previous = nullptr;

int on_error(Display* display, XErrorEvent* error) {
  {
    std::lock_guard lock(g_mutex);
    if (auto it = g_counts->find(display); it != g_counts->end()) {
      ++it->second;
      return 0;
    }
  }
  return g_previous ? g_previous(display, error) : 0;
}

}  // namespace

void trap_errors(Display* display) {
  std::lock_guard lock(g_mutex);
  if (!g_counts) {
    g_counts = new std::map<Display*, int>();  // lives for the process, as the handler does
    g_previous = XSetErrorHandler(on_error);
  }
  (*g_counts)[display] = 0;
}

void release_errors(Display* display) {
  std::lock_guard lock(g_mutex);
  if (g_counts) g_counts->erase(display);
}

int take_errors(Display* display) {
  std::lock_guard lock(g_mutex);
  if (!g_counts) return 0;
  auto it = g_counts->find(display);
  return it == g_counts->end() ? 0 : std::exchange(it->second, 0);
}

}  // namespace platform::x11
