// An upload's audio for tests: hands out `audio` in pieces of at most `piece` bytes, then, instead
// of the end, runs `at_end` once (which may answer an error, or more bytes it wrote into the
// buffer); then the end. Never waits, so the deadline is not used. One reader thread, as for every
// AudioReader.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "apps/api/recordings/store.h"

namespace recordings {

class AudioReaderFake final : public AudioReader {
 public:
  using Step = std::function<std::expected<std::size_t, ReadError>(std::span<char> into)>;
  AudioReaderFake(std::string audio, std::size_t piece, Step at_end = {})
      : audio_(std::move(audio)), piece_(piece), at_end_(std::move(at_end)) {}

  std::expected<std::size_t, ReadError> read(std::span<char> into, base::Clock::Instant) override {
    if (pos_ < audio_.size()) {
      std::size_t n = std::min({piece_, into.size(), audio_.size() - pos_});
      std::copy_n(audio_.data() + pos_, n, into.data());
      pos_ += n;
      return n;
    }
    if (!at_end_) return 0;
    auto step = std::exchange(at_end_, {});
    return step(into);
  }

 private:
  std::string audio_;
  std::size_t piece_;
  std::size_t pos_ = 0;
  Step at_end_;
};

}  // namespace recordings
