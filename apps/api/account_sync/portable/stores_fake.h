// Stores held in memory, counting loads and writes; a test may make the next writes fail.
#pragma once

#include <mutex>

#include "apps/api/account_sync/portable/portable.h"

namespace account_sync::portable {

class FakeStores : public Stores {
 public:
  Local held;
  int loads = 0;
  int stores = 0;
  // The next this many store calls fail without writing.
  int failing_stores = 0;

  std::expected<Local, transcription::ApiError> load() override {
    std::lock_guard g(mutex_);
    ++loads;
    return held;
  }
  std::expected<void, transcription::ApiError> store(const Local&, const Local& after) override {
    std::lock_guard g(mutex_);
    ++stores;
    if (failing_stores > 0) {
      --failing_stores;
      return std::unexpected(transcription::failure(transcription::ErrorCode::storage_failed, "disk full",
                                                    transcription::Retry::yes));
    }
    held = after;
    return {};
  }

 private:
  std::mutex mutex_;
};

}  // namespace account_sync::portable
