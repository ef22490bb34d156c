/*
 * Ages entries out during lookups only, and bounds the map by emptying it when a new key finds it
 * full.
 */
#include "apps/api/local_stt/prepared_cache.h"

namespace local_stt::prepared {

std::optional<Prefix> Cache::get(const segment_cache::Key& key, base::Clock::Instant now) {
  std::erase_if(entries_, [now](const auto& item) { return now - item.second.stored >= segment_cache::kLifetime; });
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void Cache::put(const segment_cache::Key& key, Prefix prefix) {
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    it->second = std::move(prefix);
    return;
  }
  // Replacing a key returned above, so it never costs other entries; a 17th key is left alone.
  if (entries_.size() >= kMaxPrefixes) entries_.clear();
  entries_.emplace(key, std::move(prefix));
}

}  // namespace local_stt::prepared
