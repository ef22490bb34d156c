// The exception firewall at every thread entry (pool and serial-worker tasks, timers, each
// long-lived loop) and around other code that must not let a throw through, such as the router's
// call of a handler. What escapes is logged as an error through base/log, naming where it came
// from, and goes no further: one failing task never ends the process. Modules still turn
// library exceptions into results at the call site; this is the last line for what slipped past.
#pragma once

#include <string_view>
#include <utility>

namespace base::runtime {

// Logs the exception being handled as escaped from `where`. Call only inside a catch block.
// Never throws; any thread.
void log_escaped(std::string_view where) noexcept;

// Runs `body`: true when it returned, false when it threw (the exception logged). Never throws.
template <class F>
bool guarded(std::string_view where, F&& body) noexcept {
  try {
    std::forward<F>(body)();
    return true;
  } catch (...) {
    log_escaped(where);
    return false;
  }
}

}  // namespace base::runtime
