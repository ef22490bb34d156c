// The pace of WebKit's allocator in a process that loads WebKit. The allocator hands freed memory
// back to the system from a thread of its own, which after any allocation looks every 100 ms, for
// ten seconds, for memory to hand back; a page that reads a status every second keeps it looking
// for ever, and each look walks every thread's caches, about a millisecond with a page's threads:
// a quarter of an idle program's CPU, in the program and in its page process alike. Once every five
// seconds is enough: freed memory goes back at most five seconds later, which nobody sees, and the
// looks cost a fifth of what they did at once a second. The program sets it for itself, and the
// shell's module for every page process.
#pragma once

namespace platform::shell {

inline constexpr double kAllocatorScavengeMs = 5000;

// Sets the allocator's pace in this process; false when this WebKit's allocator has no such
// setting, and nothing is changed. Any thread.
bool pace_webkit_allocator();

}  // namespace platform::shell
