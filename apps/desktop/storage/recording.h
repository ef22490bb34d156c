#pragma once
// The record of one native recording (recording.json) and the stamp of its
// 16 kHz prepared copy (prepared.json), with their JSON forms. Records are
// written compact, keys in declaration order; readers ignore keys they do not
// know and refuse a repeated key.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/codec.h"
#include "base/uuid.h"

namespace storage {

enum class CaptureState { capturing, complete, interrupted };

std::string_view capture_state_text(CaptureState state);

struct Recording {
  base::Uuid id;
  std::uint64_t created_at_ms = 0;
  std::string input_language;
  std::uint64_t duration_ms = 0;
  std::uint64_t byte_length = 0;  // audio.wav size as of the last commit; 0 while no data committed
  std::string mime_type = "audio/wav";
  CaptureState capture_state = CaptureState::capturing;
  std::uint64_t chunk_count = 0;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint16_t> channels;

  friend bool operator==(const Recording&, const Recording&) = default;
};

struct PreparedStamp {
  std::uint64_t source_bytes = 0;
  std::uint64_t pcm_bytes = 0;
  bool complete = false;

  friend bool operator==(const PreparedStamp&, const PreparedStamp&) = default;
};

std::string to_json(const Recording& recording);
std::string to_json(const PreparedStamp& stamp);
// The record, or why the text is not a valid document of that kind (the reader's "path: message at
// line L column C").
std::expected<Recording, std::string> recording_from_json(std::string_view text);
std::expected<PreparedStamp, std::string> stamp_from_json(std::string_view text);

}  // namespace storage

namespace base::json {
template <>
struct Enum<storage::CaptureState> {
  static constexpr std::array<std::string_view, 3> names = {"capturing", "complete", "interrupted"};
};
template <>
struct Record<storage::Recording> {
  using T = storage::Recording;
  static constexpr std::string_view name = "Recording";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("created_at_ms", &T::created_at_ms), field("input_language", &T::input_language),
      field("duration_ms", &T::duration_ms), field("byte_length", &T::byte_length),
      field("mime_type", &T::mime_type), field("capture_state", &T::capture_state),
      field("chunk_count", &T::chunk_count), field("sample_rate", &T::sample_rate),
      field("channels", &T::channels));
};
template <>
struct Record<storage::PreparedStamp> {
  using T = storage::PreparedStamp;
  static constexpr std::string_view name = "PreparedStamp";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(field("source_bytes", &T::source_bytes),
                                                 field("pcm_bytes", &T::pcm_bytes), field("complete", &T::complete));
};
}  // namespace base::json
