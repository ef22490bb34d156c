#pragma once

#include <chrono>

namespace base::testing {

// How long a test waits for a state it needs: generous, so that a busy machine makes a test slow
// and never fails it, while a hang still ends the test at the wait that names what it waited for.
inline constexpr std::chrono::seconds kWait{120};

}  // namespace base::testing
