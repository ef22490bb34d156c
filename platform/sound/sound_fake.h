// In-memory cues for tests: remembers every cue played, in order. Thread-safe.
#pragma once

#include <mutex>
#include <vector>

#include "platform/sound/sound.h"

namespace platform::sound {

class SoundFake final : public Sound {
 public:
  void play(Cue cue) override {
    std::lock_guard lock(mutex_);
    played_.push_back(cue);
  }
  std::vector<Cue> played() const {
    std::lock_guard lock(mutex_);
    return played_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Cue> played_;
};

}  // namespace platform::sound
