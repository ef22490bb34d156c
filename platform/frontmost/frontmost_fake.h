// The frontmost application in memory: tests start and end applications, reuse pids and bring
// one to the front. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/frontmost/frontmost.h"

namespace platform::frontmost {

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
