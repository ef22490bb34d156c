// Shared by the recording tests and the benchmark: a fresh data folder per test, a store opened in
// it, and small builders.
#pragma once

#include <fcntl.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apps/api/limits/errors.h"
#include "base/clock.h"
#include "apps/api/recordings/disk_store.h"
#include "base/fs/atomic_file.h"
#include "base/fs/file.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace recordings::testing {

namespace stdfs = std::filesystem;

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
      std::lock_guard held(state->mutex);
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

struct StoreFixture {
  // `label` names the folder where no test is running (the benchmark).
  explicit StoreFixture(std::string_view label = "recordings") : temp(label) {}

  base::testing::TempDir temp;
  const stdfs::path data = temp.path();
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
  Result<std::shared_ptr<disk::FileRecordingStore>> open(disk::Options options = {base::system_clock(), {}}, limits::Limits limits = {}) {
    return disk::FileRecordingStore::open_scoped(data / "recordings", data, links(limits), 1'073'741'824,
                                                 std::move(options));
  }
  stdfs::path root() const { return data / "recordings"; }
};

// A saved recording of a sparse file: zeros but for a few marks where an offset slip would show
// (the start, across the first 4 KiB boundary, the middle, the end), so a long download costs no
// disk space and little time to set up.
struct SparseRecording {
  transcription::RecordingMetadata metadata;
  std::vector<std::pair<std::uint64_t, std::string>> marks;

  // The recording's bytes at [offset, offset + size).
  std::string bytes(std::uint64_t offset, std::size_t size) const {
    std::string out(size, '\0');
    for (const auto& [at, mark] : marks) {
      const std::uint64_t from = std::max(at, offset), to = std::min(at + mark.size(), offset + size);
      if (from < to) mark.copy(out.data() + (from - offset), to - from, from - at);
    }
    return out;
  }
};

// Makes the sparse file of `length` (at least 8 KiB) in `folder` and imports it into `store`, which
// links it without reading it. Nothing when a step fails.
inline std::optional<SparseRecording> sparse_recording(disk::FileRecordingStore& store, const stdfs::path& folder,
                                                       std::uint64_t length) {
  SparseRecording out{metadata(length), {}};
  const auto mark = pattern(64, 3);
  for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{4096 - 32}, length / 2 + 7, length - mark.size()})
    out.marks.emplace_back(at, mark);
  {
    auto file = base::fs::File::open(folder / "sparse-audio", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!file || !file->truncate(length)) return std::nullopt;
    for (const auto& [at, bytes] : out.marks)
      if (!file->write_at({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, at)) return std::nullopt;
  }
  if (!store.import_native(out.metadata, folder / "sparse-audio", std::nullopt)) return std::nullopt;
  return out;
}

// The peak resident size of this process in KiB (VmHWM), or 0 when it cannot be read.
inline std::uint64_t peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  return 0;
}

// Starts the peak over from the present resident size (5 into clear_refs), so a later reading
// covers only what came after; where that is refused, the peak counts from the process's start.
inline void restart_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace recordings::testing
