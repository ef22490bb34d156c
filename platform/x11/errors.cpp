#include "platform/x11/errors.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

// Xlib's own interface for handlers on one connection's queue. Last: it defines min and max as
// macros, which the standard headers must not see.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace platform::x11 {
namespace {

struct Trap {
  _XAsyncHandler handler{};
  std::atomic<int> count{0};
};

std::mutex g_mutex;
// Lives for the process: a trap may be released from a destructor that runs during exit.
auto* const g_traps = new std::map<Display*, std::unique_ptr<Trap>>();

// Xlib offers each error on the connection to its queue's handlers before the process-wide one;
// true keeps it here. Replies pass on.
Bool on_response(Display*, xReply* reply, char*, int, XPointer data) {
  if (reply->generic.type != X_Error) return False;
  reinterpret_cast<Trap*>(data)->count.fetch_add(1, std::memory_order_relaxed);
  return True;
}

}  // namespace

void trap_errors(Display* display) {
  std::lock_guard lock(g_mutex);
  auto& trap = (*g_traps)[display];
  if (trap) {
    trap->count = 0;
    return;
  }
  trap = std::make_unique<Trap>();
  trap->handler.handler = &on_response;
  trap->handler.data = reinterpret_cast<XPointer>(trap.get());
  LockDisplay(display);
  trap->handler.next = display->async_handlers;
  display->async_handlers = &trap->handler;
  UnlockDisplay(display);
}

void release_errors(Display* display) {
  std::lock_guard lock(g_mutex);
  auto it = g_traps->find(display);
  if (it == g_traps->end()) return;
  LockDisplay(display);
  DeqAsyncHandler(display, &it->second->handler);
  UnlockDisplay(display);
  g_traps->erase(it);
}

int take_errors(Display* display) {
  std::lock_guard lock(g_mutex);
  auto it = g_traps->find(display);
  return it == g_traps->end() ? 0 : it->second->count.exchange(0);
}

}  // namespace platform::x11
