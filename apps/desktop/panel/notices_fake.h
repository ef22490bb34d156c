// Notices kept in order for tests to read. Thread-safe.
#pragma once

#include <mutex>
#include <vector>

#include "apps/desktop/panel/notices.h"

namespace shell {

class FakeNotices final : public Notices {
 public:
  void show(const Notice& notice) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(notice);
  }
  void follow(bool wanted) override {
    std::lock_guard lock(mutex_);
    followed_.push_back(wanted);
  }
  std::vector<Notice> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  // Every wish passed to follow(), in order.
  std::vector<bool> followed() const {
    std::lock_guard lock(mutex_);
    return followed_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Notice> shown_;
  std::vector<bool> followed_;
};

}  // namespace shell
