// Which application is in front, and whether an application recorded earlier still runs as the
// same launch. A process id alone is never trusted, since ids are reused: an application is its
// process id together with its launch instant, compared bit for bit. Every call is a plain system
// query that blocks briefly; any thread.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::frontmost {

struct Target {
  double launched_at = 0;  // seconds since the Unix epoch
  std::int32_t pid = 0;

  friend bool operator==(const Target& a, const Target& b) {
    return a.pid == b.pid && std::bit_cast<std::uint64_t>(a.launched_at) == std::bit_cast<std::uint64_t>(b.launched_at);
  }
};

class Frontmost {
 public:
  virtual ~Frontmost() = default;
  // The frontmost application; nothing when there is none, its pid is not positive, it has ended or
  // its launch instant cannot be read.
  virtual std::optional<Target> foreground() const = 0;
  // The application with the target's pid runs and is the same launch.
  virtual bool alive(const Target& target) const = 0;
  // The same test as alive(), then the application's name; nothing when either fails.
  virtual std::optional<std::string> display_name(const Target& target) const = 0;
  // Brings the target to the front; false when it does not run as that launch or the system refuses.
  virtual bool activate(const Target& target) = 0;
};

}  // namespace platform::frontmost
