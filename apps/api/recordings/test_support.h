// Shared by the recording tests and the benchmark: a fresh data folder per test, a store opened in
// it, readers that deliver audio as told, and small builders.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "apps/api/limits/errors.h"
#include "apps/api/recordings/disk_store.h"
#include "base/fs/atomic_file.h"
#include "base/fs/read.h"

namespace recordings::testing {

namespace stdfs = std::filesystem;

inline stdfs::path make_temp_dir(const char* stem) {
  std::string tmpl = (stdfs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) return {};
  return tmpl;
}

inline transcription::RecordingMetadata metadata(std::uint64_t bytes, base::Uuid id = base::Uuid::v4()) {
  transcription::RecordingMetadata m;
  m.id = id;
  m.created_at_ms = 1'700'000'000'000;
  m.mime_type = "audio/webm";
  m.byte_length = bytes;
  m.duration_ms = 1234;
  m.input_language = transcription::InputLanguage::en;
  m.capture_state = transcription::CaptureState::complete;
  return m;
}

inline std::string pattern(std::size_t n, unsigned seed = 7) {
  std::string out(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// Reservations as the budget keys them: one live reservation per partial folder.
class Reservations {
 public:
  Result<disk::Hold> reserve(const stdfs::path& key, std::uint64_t bytes) {
    std::lock_guard lock(state_->mutex);
    if (!state_->keys.insert(key).second)
      return std::unexpected(limits::busy("This recording is already uploading; query its ID before retrying."));
    state_->reserved += bytes;
    return disk::Hold(nullptr, [state = state_, key](void*) {
      std::lock_guard lock(state->mutex);
      state->keys.erase(key);
    });
  }
  std::size_t live() const {
    std::lock_guard lock(state_->mutex);
    return state_->keys.size();
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::set<stdfs::path> keys;
    std::uint64_t reserved = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A reader that hands out `audio` in pieces of `piece` bytes and then, instead of the end, runs
// `at_end` once (which may answer an error, or more bytes it wrote into the buffer); then the end.
class ScriptedReader final : public AudioReader {
 public:
  using Step = std::function<std::expected<std::size_t, ReadError>(std::span<char> into)>;
  ScriptedReader(std::string audio, std::size_t piece, Step at_end = {})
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

struct StoreFixture {
  stdfs::path data;
  Reservations reservations;
  std::shared_ptr<disk::FileRecordingStore> store;

  disk::Links links(limits::Limits limits = {}) {
    disk::Links l;
    l.limits = limits;
    l.reserve = [r = reservations](const stdfs::path& key, std::uint64_t bytes) mutable {
      return r.reserve(key, bytes);
    };
    return l;
  }
  Result<std::shared_ptr<disk::FileRecordingStore>> open(disk::Options options = {}, limits::Limits limits = {}) {
    return disk::FileRecordingStore::open_scoped(data / "recordings", data, links(limits), 1'073'741'824,
                                                 std::move(options));
  }
  stdfs::path root() const { return data / "recordings"; }
};

}  // namespace recordings::testing
