#include "base/runtime/priority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace base::runtime {

bool raise_thread_priority(int nice) noexcept {
  // PRIO_PROCESS with a thread id names that one thread on Linux.
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice) == 0;
}

}  // namespace base::runtime
