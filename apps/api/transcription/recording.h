// A saved recording as the service holds it: what the client declared, where the audio is, and how
// far it has arrived.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "apps/api/transcription/request.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace transcription {

// The order matches the names listed in Enum<CaptureState> below, so a new state has to go in at
// the same place in both.
enum class CaptureState : std::uint8_t { capturing, complete, interrupted };
enum class StorageLocation : std::uint8_t { browser, self_hosted_server };

struct RecordingMetadata {
  base::Uuid id;
  std::uint64_t created_at_ms = 0;
  std::string mime_type;
  std::uint64_t byte_length = 0;
  std::uint64_t duration_ms = 0;
  InputLanguage input_language = InputLanguage::en;
  // The default is complete, although capturing is the first enumerator. Code that saves a
  // recording still in progress has to set the state itself.
  CaptureState capture_state = CaptureState::complete;
  friend bool operator==(const RecordingMetadata&, const RecordingMetadata&) = default;
};

namespace audio_state {
struct Uploading {
  // The zero applies only to objects built in code. On reading the field is required:
  // {"state":"uploading"} alone is refused.
  std::uint64_t received_bytes = 0;
  friend bool operator==(const Uploading&, const Uploading&) = default;
};
struct Saved {
  friend bool operator==(const Saved&, const Saved&) = default;
};
struct Deleted {
  friend bool operator==(const Deleted&, const Deleted&) = default;
};
}  // namespace audio_state

// A struct of its own, not an alias, so that Tagged can be specialised for this name alone. Built
// without a value it holds the first alternative, Uploading with zero bytes, so the order of the
// alternatives also decides the default.
struct AudioState : std::variant<audio_state::Uploading, audio_state::Saved, audio_state::Deleted> {
  using variant::variant;
};

struct Recording {
  RecordingMetadata metadata;
  StorageLocation storage = StorageLocation::self_hosted_server;
  AudioState audio;
  friend bool operator==(const Recording&, const Recording&) = default;
};

}  // namespace transcription

namespace base::json {
template <>
struct Enum<transcription::CaptureState> {
  static constexpr std::array<std::string_view, 3> names = {"capturing", "complete", "interrupted"};
};
template <>
struct Enum<transcription::StorageLocation> {
  static constexpr std::array<std::string_view, 2> names = {"browser", "self_hosted_server"};
};
template <>
struct Record<transcription::RecordingMetadata> {
  using T = transcription::RecordingMetadata;
  static constexpr std::string_view name = "RecordingMetadata";
  // Compact text is written in this order, which is also the order of the values when the record
  // is read from a JSON array. Moving an entry changes both.
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("created_at_ms", &T::created_at_ms),
                      field("mime_type", &T::mime_type), field("byte_length", &T::byte_length),
                      field("duration_ms", &T::duration_ms), field("input_language", &T::input_language),
                      field("capture_state", &T::capture_state));
};
template <>
struct Record<transcription::audio_state::Uploading> {
  using T = transcription::audio_state::Uploading;
  static constexpr std::string_view name = "Uploading";
  static constexpr auto fields = std::make_tuple(field("received_bytes", &T::received_bytes));
};
template <>
struct Record<transcription::audio_state::Saved> {
  static constexpr std::string_view name = "Saved";
  // No fields does not mean lenient: {"state":"saved","received_bytes":0} is refused for its
  // unknown field.
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<transcription::audio_state::Deleted> {
  static constexpr std::string_view name = "Deleted";
  static constexpr auto fields = std::make_tuple();
};
// The names run parallel to the alternatives of Variant, so "saved" at position 1 selects Saved. A
// new alternative needs its name at the same position, and must be added to AudioState itself too.
template <>
struct Tagged<transcription::AudioState> {
  using Variant = std::variant<transcription::audio_state::Uploading, transcription::audio_state::Saved,
                               transcription::audio_state::Deleted>;
  // The tag sits in the same object as the fields of the alternative, as in
  // {"state":"uploading","received_bytes":5}, so an alternative cannot have a field called state
  // as well.
  static constexpr std::string_view tag = "state";
  static constexpr std::string_view name = "AudioState";
  static constexpr std::array<std::string_view, 3> names = {"uploading", "saved", "deleted"};
};
template <>
struct Record<transcription::Recording> {
  using T = transcription::Recording;
  static constexpr std::string_view name = "Recording";
  static constexpr auto fields =
      std::make_tuple(field("metadata", &T::metadata), field("storage", &T::storage), field("audio", &T::audio));
};
}  // namespace base::json

// Compiled once, in records.cpp.
BASE_JSON_EXTERN_CODEC(transcription::Recording);
BASE_JSON_EXTERN_CODEC(transcription::RecordingMetadata);
