// An installer for tests: records what it was given and answers as the test sets.
#pragma once

#include <mutex>
#include <vector>

#include "apps/desktop/updates/installer/plugin.h"

namespace updater {

class FakeInstaller final : public Installer {
 public:
  std::expected<void, std::string> install(std::string_view artifact) override {
    std::lock_guard lock(mutex_);
    installed_.emplace_back(artifact);
    return result_;
  }
  void fail_with(std::string reason) {
    std::lock_guard lock(mutex_);
    result_ = std::unexpected(std::move(reason));
  }
  std::vector<std::string> installed() const {
    std::lock_guard lock(mutex_);
    return installed_;
  }

 private:
  mutable std::mutex mutex_;
  std::expected<void, std::string> result_;
  std::vector<std::string> installed_;
};

}  // namespace updater
