#pragma once
// The identity of one running application: its process id and its launch time. Process ids are
// reused, so two targets are the same application only when both fields are equal, the launch
// time compared bit for bit (a relaunched application under a reused pid differs in its launch).

#include <bit>
#include <cstdint>

namespace shell::context {

struct Target {
  double launched_at = 0;  // seconds since the Unix epoch, exactly as the system reports it
  std::int32_t pid = 0;

  friend bool operator==(const Target& a, const Target& b) {
    return a.pid == b.pid && std::bit_cast<std::uint64_t>(a.launched_at) == std::bit_cast<std::uint64_t>(b.launched_at);
  }
};

}  // namespace shell::context
