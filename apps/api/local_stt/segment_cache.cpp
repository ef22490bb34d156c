#include "apps/api/local_stt/segment_cache.h"

#include "apps/api/limits/limits.h"
#include "base/fs/status.h"
#include "base/json/writer.h"
#include "base/sha256.h"

namespace local_stt::segment_cache {
namespace {

// Names the windowing scheme: a new scheme changes it, so every key of the old one misses.
constexpr std::string_view kScheme = "pz-local-windows-1";

bool fresh(base::Clock::Instant stored, base::Clock::Instant now) { return now - stored < kLifetime; }

}  // namespace

std::optional<Key> key(const base::Uuid& recording, const LocalConfig& config,
                       const transcription::TranscriptionOptions& options, std::string_view wav) {
  const std::string weights = config.model_path.string();
  if (!limits::valid_utf8(weights)) return std::nullopt;
  auto status = base::fs::file_status(config.model_path);
  base::json::Value array = base::json::Value::array();
  array.push_back(std::string(kScheme));
  array.push_back(recording.to_string());
  array.push_back(config.url);
  array.push_back(config.model);
  array.push_back(weights);
  if (status.has_value()) array.push_back(status->size); else array.push_back(nullptr);
  if (status.has_value() && status->modified_ns) array.push_back(*status->modified_ns); else array.push_back(nullptr);
  array.push_back(base::json::to_value(options));
  base::Sha256 hash;
  hash.update(base::json::dump(array));
  hash.update(wav);
  return hash.finish();
}

std::optional<std::string> SegmentCache::get(const Key& key, base::Clock::Instant now) const {
  for (const auto& entry : texts_)
    if (entry.key == key && fresh(entry.stored, now)) return entry.text;
  return std::nullopt;
}

void SegmentCache::mark(const base::Uuid& recording, base::Clock::Instant now) {
  std::erase_if(recordings_, [now](const auto& item) { return !fresh(item.second, now); });
  if (recordings_.size() >= kMaxRecordings) recordings_.clear();
  recordings_[recording] = now;
}

void SegmentCache::put(const base::Uuid& recording, const Key& key, std::string text, base::Clock::Instant now) {
  mark(recording, now);
  std::erase_if(texts_, [&](const Entry& e) { return e.key == key || !fresh(e.stored, now); });
  while (texts_.size() >= kMaxTexts) texts_.pop_front();
  texts_.push_back(Entry{std::move(text), key, now});
}

bool SegmentCache::recent(const base::Uuid& recording, base::Clock::Instant now) const {
  auto it = recordings_.find(recording);
  return it != recordings_.end() && fresh(it->second, now);
}

}  // namespace local_stt::segment_cache
