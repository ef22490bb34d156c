// The scheduling priority of the calling thread, for a thread that must keep pace with a device (the
// capture worker drains a microphone that never waits). Linux keeps a nice value per thread, so
// raising one leaves the rest of the process, the GTK loop and the pools, where they were.
#pragma once

namespace base::runtime {

// The nice value a thread that keeps pace with a device asks for: ahead of ordinary work (nice 0),
// behind the system's real-time audio threads.
inline constexpr int kDevicePaceNice = -10;

// Sets the calling thread's nice value to `nice` where the system allows it (root, CAP_SYS_NICE or
// an RLIMIT_NICE allowance); elsewhere the thread keeps its priority. True when it took. Never
// blocks; affects only the calling thread.
bool raise_thread_priority(int nice) noexcept;

}  // namespace base::runtime
