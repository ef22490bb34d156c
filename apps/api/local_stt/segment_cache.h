// The texts of recognised windows, keyed by a digest of everything that shapes a window's text, and
// the recordings that live preview touched lately. Bounded (128 texts, 16 recordings) and aged out
// after 600 s, so a long-running process keeps it small. Not synchronised: the provider holds it
// under its own mutex for one lookup or update at a time.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "apps/api/local_stt/config.h"
#include "apps/api/transcription/request.h"
#include "base/clock.h"
#include "base/uuid.h"

namespace local_stt::segment_cache {

using Key = std::array<std::uint8_t, 32>;

inline constexpr std::chrono::seconds kLifetime{600};
inline constexpr std::size_t kMaxTexts = 128;
inline constexpr std::size_t kMaxRecordings = 16;

// SHA-256 of the compact JSON array [scheme tag, recording id, url, model, model path, weights
// size or null, weights modification time in ns or null, options] followed by `wav` (empty for a
// prefix key). Another weights file, model, server, options or audio never shares a key. Reads the
// weights file's metadata; any thread. Nothing when the weights path is not UTF-8, since it could
// not be written into the key faithfully.
std::optional<Key> key(const base::Uuid& recording, const LocalConfig& config,
                       const transcription::TranscriptionOptions& options, std::string_view wav);

class SegmentCache {
 public:
  // The text stored under `key` less than 600 s before `now`, oldest entry first.
  std::optional<std::string> get(const Key& key, base::Clock::Instant now) const;
  // Marks the recording, then stores the text (replacing an entry with the same key).
  void put(const base::Uuid& recording, const Key& key, std::string text, base::Clock::Instant now);
  // Notes that live preview worked on the recording now.
  void mark(const base::Uuid& recording, base::Clock::Instant now);
  // Whether the recording was marked less than 600 s before `now`.
  bool recent(const base::Uuid& recording, base::Clock::Instant now) const;

  std::size_t size() const { return texts_.size(); }

 private:
  struct Entry {
    std::string text;
    Key key;
    base::Clock::Instant stored;
  };
  std::deque<Entry> texts_;
  std::unordered_map<base::Uuid, base::Clock::Instant> recordings_;
};

}  // namespace local_stt::segment_cache
