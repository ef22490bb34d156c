// The records of the mode catalogue and their JSON forms: the catalogue `ModeSettings`, one mode
// `ModeProfile`, a saved prompt `PromptVersion`, and `ContextPolicy`, `ModeKind`, `PolishCheck`.
//
// Written compact, every key in declaration order, an absent optional as null; the one omission is
// `polish_check` while it is "balanced". Read strictly: an undeclared key anywhere refuses the whole
// document, and so does a repeated key in text (read through a generic value, the later one wins).
// The readers check shape only; values are checked by `validate_profile` and the store's save.
//
// A profile or prompt version without `fast_processing` reads as false. Every other reader of a
// stored profile (the portable import, the page) must read it the same way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/api/cleanup/modes/style/formatting.h"
#include "apps/api/cleanup/modes/style/polish_check.h"
#include "apps/api/transcription/request.h"
#include "base/json/codec.h"

namespace cleanup::modes {

enum class ModeKind : std::uint8_t { regular, super, command };
using style::PolishCheck;

// Which captured context a mode may use; an empty object allows nothing.
struct ContextPolicy {
  bool application = false;
  bool selected_text = false;
  bool clipboard = false;
  friend bool operator==(const ContextPolicy&, const ContextPolicy&) = default;
};

struct PromptVersion {
  std::string id;
  std::string name;
  std::string instructions;
  style::Formatting formatting;  // required here, unlike in a profile
  bool fast_processing = false;
  std::uint64_t created_at_ms = 0;
  friend bool operator==(const PromptVersion&, const PromptVersion&) = default;
};

struct ModeProfile {
  std::string id;
  std::uint64_t revision = 0;
  std::string name;
  ModeKind kind = ModeKind::regular;
  std::string instructions;
  std::optional<transcription::ModelSelection> text_model;
  ContextPolicy context;
  std::optional<std::string> shortcut;
  style::Formatting formatting;
  bool process_while_speaking = false;
  bool fast_processing = false;
  std::vector<PromptVersion> prompt_versions;
  std::optional<transcription::ModelSelection> fallback_model;
  std::optional<std::uint64_t> fallback_after_ms;
  std::optional<std::uint64_t> polish_timeout_ms;
  PolishCheck polish_check = PolishCheck::balanced;
  friend bool operator==(const ModeProfile&, const ModeProfile&) = default;
};

struct ModeSettings {
  std::uint64_t revision = 0;
  std::string active;  // the id of the profile the main recording shortcut uses
  std::vector<ModeProfile> profiles;

  // The built-in catalogue (Regular, Super, Command), revision 1. Pure.
  static ModeSettings defaults();

  friend bool operator==(const ModeSettings&, const ModeSettings&) = default;
};

}  // namespace cleanup::modes

namespace base::json {

template <>
struct Enum<cleanup::modes::ModeKind> {
  static constexpr std::array<std::string_view, 3> names = {"regular", "super", "command"};
};

template <>
struct Record<cleanup::modes::ContextPolicy> {
  using T = cleanup::modes::ContextPolicy;
  static constexpr std::string_view name = "ContextPolicy";
  static constexpr unsigned kDefaulted = kDefaultWhenAbsent | kMayOmitInArray;
  static constexpr auto fields =
      std::make_tuple(field("application", &T::application, kDefaulted),
                      field("selected_text", &T::selected_text, kDefaulted), field("clipboard", &T::clipboard, kDefaulted));
};

template <>
struct Record<cleanup::modes::PromptVersion> {
  using T = cleanup::modes::PromptVersion;
  static constexpr std::string_view name = "PromptVersion";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("name", &T::name), field("instructions", &T::instructions),
      field("formatting", &T::formatting), field("fast_processing", &T::fast_processing, kDefaultWhenAbsent),
      field("created_at_ms", &T::created_at_ms));
};

// In the positional form every value up to `context` must be present (`text_model` included).
template <>
struct Record<cleanup::modes::ModeProfile> {
  using T = cleanup::modes::ModeProfile;
  static constexpr std::string_view name = "ModeProfile";
  static constexpr unsigned kOptional = kNullWhenAbsent | kMayOmitInArray;
  static constexpr unsigned kDefaulted = kDefaultWhenAbsent | kMayOmitInArray;
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("revision", &T::revision), field("name", &T::name), field("kind", &T::kind),
      field("instructions", &T::instructions), field("text_model", &T::text_model, kNullWhenAbsent),
      field("context", &T::context), field("shortcut", &T::shortcut, kOptional),
      field("formatting", &T::formatting, kDefaulted),
      field("process_while_speaking", &T::process_while_speaking, kDefaulted),
      field("fast_processing", &T::fast_processing, kDefaulted),
      field("prompt_versions", &T::prompt_versions, kDefaulted), field("fallback_model", &T::fallback_model, kOptional),
      field("fallback_after_ms", &T::fallback_after_ms, kOptional),
      field("polish_timeout_ms", &T::polish_timeout_ms, kOptional),
      field("polish_check", &T::polish_check, kDefaulted | kOmitWhenDefault));
};

template <>
struct Record<cleanup::modes::ModeSettings> {
  using T = cleanup::modes::ModeSettings;
  static constexpr std::string_view name = "ModeSettings";
  static constexpr auto fields =
      std::make_tuple(field("revision", &T::revision), field("active", &T::active), field("profiles", &T::profiles));
};

}  // namespace base::json

BASE_JSON_EXTERN_CODEC(cleanup::modes::ModeSettings);
BASE_JSON_EXTERN_CODEC(cleanup::modes::ModeProfile);
