#include "apps/api/local_stt/silence.h"

#include <mutex>
#include <unordered_map>

namespace local_stt::silence {
namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<base::Uuid, transcription::AudioPreparation> entries;
};

Table& table() {
  static Table t;
  return t;
}

// 16 kHz mono 16-bit audio: 32 bytes per millisecond.
constexpr std::uint64_t kBytesPerMs = 32;

}  // namespace

void record(const base::Uuid& recording_id, std::uint64_t input_bytes, std::uint64_t output_bytes,
            std::chrono::milliseconds took) {
  transcription::AudioPreparation p;
  p.input_bytes = input_bytes;
  p.output_bytes = output_bytes;
  p.input_ms = input_bytes / kBytesPerMs;
  p.output_ms = output_bytes / kBytesPerMs;
  p.removed_ms = (input_bytes > output_bytes ? input_bytes - output_bytes : 0) / kBytesPerMs;
  p.preparation_ms = took.count() < 0 ? 0 : static_cast<std::uint64_t>(took.count());
  auto& t = table();
  std::lock_guard g(t.mutex);
  t.entries[recording_id] = p;
}

std::optional<transcription::AudioPreparation> take(const base::Uuid& recording_id) {
  auto& t = table();
  std::lock_guard g(t.mutex);
  auto it = t.entries.find(recording_id);
  if (it == t.entries.end()) return std::nullopt;
  auto p = it->second;
  t.entries.erase(it);
  return p;
}

}  // namespace local_stt::silence
