// The prefix cache: for each recording (keyed by the prefix key of segment_cache::key), the text of
// the committed start of its prepared copy with a running SHA-256 over exactly those bytes, so a
// later pass can prove the start unchanged and resume after it. At most 16 entries, aged out after
// 600 s. Not synchronised: the provider holds it under its own mutex for one lookup or update.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "apps/api/local_stt/segment_cache.h"
#include "base/clock.h"
#include "base/sha256.h"

namespace local_stt::prepared {

inline constexpr std::size_t kMaxPrefixes = 16;

struct Prefix {
  std::string text;         // transcript of the committed bytes only
  base::Sha256 hash;        // over exactly the committed bytes, still open
  std::uint64_t committed = 0;
  base::Clock::Instant stored{};
  // A window transcribed but not committed: its end offset and its window key.
  std::optional<std::pair<std::uint64_t, segment_cache::Key>> provisional;

  Prefix() = default;
  Prefix(const Prefix& other)
      : text(other.text), hash(other.hash.copy()), committed(other.committed), stored(other.stored),
        provisional(other.provisional) {}
  Prefix& operator=(const Prefix& other) {
    if (this != &other) *this = Prefix(other);
    return *this;
  }
  Prefix(Prefix&&) noexcept = default;
  Prefix& operator=(Prefix&&) noexcept = default;
};

class Cache {
 public:
  // Drops every entry stored 600 s before `now` or earlier, then copies the entry for `key`.
  std::optional<Prefix> get(const segment_cache::Key& key, base::Clock::Instant now);
  // Replaces the key's entry; a new key while 16 or more are held empties the cache first.
  void put(const segment_cache::Key& key, Prefix prefix);
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<segment_cache::Key, Prefix> entries_;
};

}  // namespace local_stt::prepared
