#include "apps/api/local_stt/silence.h"

namespace local_stt::silence {
namespace {

// 16 kHz mono 16-bit audio: 32 bytes per millisecond.
constexpr std::uint64_t kBytesPerMs = 32;

}  // namespace

void Table::record(const base::Uuid& recording_id, std::uint64_t input_bytes, std::uint64_t output_bytes,
                   std::chrono::milliseconds took) {
  transcription::AudioPreparation p;
  p.input_bytes = input_bytes;
  p.output_bytes = output_bytes;
  p.input_ms = input_bytes / kBytesPerMs;
  p.output_ms = output_bytes / kBytesPerMs;
  p.removed_ms = (input_bytes > output_bytes ? input_bytes - output_bytes : 0) / kBytesPerMs;
  p.preparation_ms = took.count() < 0 ? 0 : static_cast<std::uint64_t>(took.count());
  std::lock_guard g(mutex_);
  // Bounded by forgetting everything rather than by age: a summary is wanted only for the few
  // recordings in flight, and an ordering would cost more than it saves.
  if (entries_.size() >= kMaxEntries && !entries_.contains(recording_id)) entries_.clear();
  entries_[recording_id] = p;
}

void Table::clear(const base::Uuid& recording_id) {
  std::lock_guard g(mutex_);
  entries_.erase(recording_id);
}

std::size_t Table::size() const {
  std::lock_guard g(mutex_);
  return entries_.size();
}

std::optional<transcription::AudioPreparation> Table::take(const base::Uuid& recording_id) {
  std::lock_guard g(mutex_);
  auto it = entries_.find(recording_id);
  if (it == entries_.end()) return std::nullopt;
  auto p = it->second;
  entries_.erase(it);
  return p;
}

}  // namespace local_stt::silence
