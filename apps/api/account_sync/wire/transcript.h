// One transcript of the history, the data of a live "transcripts" record: the raw transcript of a
// finished dictation (the original) or a text derived from it (dictionary correction, user edit,
// cleanup). The sync engine reads only the kind and the family ids; the history owns the rest.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "apps/api/account_sync/json/strict.h"
#include "apps/api/account_sync/wire/setting.h"
#include "base/uuid.h"

namespace account_sync::history_wire {

// Limits of one transcript: the whole content as compact JSON, and its text in bytes and characters.
inline constexpr std::size_t kMaxContentBytes = 784384;
inline constexpr std::size_t kMaxTextBytes = 524288;
inline constexpr std::size_t kMaxTextCharacters = 131072;

// The raw transcript of one finished transcription job.
struct Original {
  base::Uuid attempt_id;
  std::uint64_t recorded_at_ms = 0;
  std::string input_language;
  wire::Output output_language;
  wire::Model selection;
  friend bool operator==(const Original&, const Original&) = default;
};
// A text derived from an original: dictionary correction, user edit or cleanup.
struct Derived {
  std::string kind;  // "corrected", "edited" or "cleaned"
  base::Uuid original_record_id;
  base::Uuid parent_record_id;
  std::uint64_t created_at_ms = 0;
  friend bool operator==(const Derived&, const Derived&) = default;
};

struct Transcript {
  using Original = history_wire::Original;
  using Derived = history_wire::Derived;

  std::variant<Original, Derived> form;
  std::string text;

  std::string_view kind() const;
  const Original* original() const { return std::get_if<Original>(&form); }
  const Derived* derived() const { return std::get_if<Derived>(&form); }

  // Codes: "invalid_transcript", "invalid_text", "transcript_too_large", "invalid_kind",
  // "invalid_language", and those of the strict readers, Output and Model.
  [[nodiscard]] static json::Read<Transcript> decode(const json::Value& content);
  json::Value encode() const;
  friend bool operator==(const Transcript&, const Transcript&) = default;
};

}  // namespace account_sync::history_wire
