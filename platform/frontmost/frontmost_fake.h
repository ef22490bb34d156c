// The frontmost application in memory: tests start and end applications, reuse pids and bring
// one to the front. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/frontmost/frontmost.h"

namespace platform::frontmost {

// A process id for a fake application: above the largest id the kernel hands out (2^22), so that
// none is ever the test process's own, which the code under test treats apart. On a fresh machine
// the test's own id is a small number like the ones a test would pick.
constexpr std::int32_t fake_pid(std::int32_t n) { return (1 << 22) + n; }

class FakeFrontmost final : public Frontmost {
 public:
  // Starts (or, with a pid already in use, replaces) an application; returns its identity.
  Target launch(std::int32_t pid, double launched_at, std::string name);
  void quit(std::int32_t pid);
  // The application in front, or none with nothing.
  void bring_to_front(std::optional<std::int32_t> pid);
  // Whether activate() succeeds (it then brings the application to the front).
  void refuse_activation(bool refuse);
  int activations() const;

  std::optional<Target> foreground() const override;
  bool alive(const Target& target) const override;
  std::optional<std::string> display_name(const Target& target) const override;
  bool activate(const Target& target) override;

 private:
  struct App {
    Target id;
    std::string name;
  };
  mutable std::mutex mutex_;
  std::map<std::int32_t, App> apps_;
  std::optional<std::int32_t> front_;
  bool refuse_ = false;
  int activations_ = 0;
};

}  // namespace platform::frontmost
