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
  std::vector<Notice> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Notice> shown_;
};

}  // namespace shell
