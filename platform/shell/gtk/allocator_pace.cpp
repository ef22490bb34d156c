#include "platform/shell/gtk/allocator_pace.h"

#include <dlfcn.h>

#include <atomic>

namespace platform::shell {

bool pace_webkit_allocator() {
  // Exported by WebKit's JavaScriptCore library but declared in none of its headers: looked up, so
  // that a WebKit without it runs at its own pace rather than failing to start. The allocator's
  // thread reads it at every turn.
  auto* period = static_cast<double*>(dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds"));
  if (!period) return false;
  std::atomic_ref<double>(*period).store(kAllocatorScavengeMs, std::memory_order_relaxed);
  return true;
}

}  // namespace platform::shell
