// The write(2) and pwrite(2) that File calls, replaceable by tests. No real descriptor can be asked
// to accept zero bytes of a non-empty write, yet the kernel allows it, and File must not spin on
// it; this is how a test shows that. Production code never replaces them.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace base::fs::internal {

struct WriteCalls {
  ssize_t (*write)(int fd, const void* bytes, std::size_t count);
  ssize_t (*pwrite)(int fd, const void* bytes, std::size_t count, off_t offset);
};

// The calls in use; the system's own unless a ScopedWriteCalls is alive.
WriteCalls write_calls();

// Replaces the calls for its lifetime. Tests only; not safe while another thread writes a File.
class ScopedWriteCalls {
 public:
  explicit ScopedWriteCalls(WriteCalls calls);
  ~ScopedWriteCalls();
  ScopedWriteCalls(const ScopedWriteCalls&) = delete;
  ScopedWriteCalls& operator=(const ScopedWriteCalls&) = delete;

 private:
  WriteCalls previous_;
};

}  // namespace base::fs::internal
