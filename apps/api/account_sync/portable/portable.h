// The desktop stores that take part in account sync and the portable file (settings, personal
// dictionary, mode catalogue) seen as synchronisable data: a snapshot of them, the interfaces
// through which sync reads and writes them, and the projection of a snapshot into the records sync
// compares and the export carries. Everything here is pure and synchronous: no files are touched.
// Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/api/account_sync/json/strict.h"
#include "apps/api/account_sync/wire/record.h"
#include "apps/api/account_sync/wire/setting.h"
#include "apps/api/cleanup/modes/style/formatting.h"
#include "apps/api/transcription/error.h"
#include "apps/api/transcription/request.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace account_sync::portable {

struct SuperPolish {
  std::string instructions;
  cleanup::modes::style::Formatting formatting;
  friend bool operator==(const SuperPolish&, const SuperPolish&) = default;
};

// The synchronised part of the mode catalogue.
struct Modes {
  std::string active;
  // (profile id, kind name: "regular", "super" or "command"), in catalogue order.
  std::vector<std::pair<std::string, std::string>> profiles;
  // Absent when the catalogue has no super profile.
  std::optional<SuperPolish> super_polish;
  friend bool operator==(const Modes&, const Modes&) = default;
};

// One snapshot of the stores.
struct Local {
  transcription::Settings settings;
  transcription::VocabularyDocument vocabulary;
  // Absent when the desktop has no mode service.
  std::optional<Modes> modes;
  friend bool operator==(const Local&, const Local&) = default;
};

// The theme lives in the local sync state, not in a store; `kind` is "dark" or "light" once set
// through the theme command or an incoming setting.
struct Theme {
  std::string id;
  std::string kind;
  friend bool operator==(const Theme&, const Theme&) = default;
};

// Why an incoming setting was not applied unaltered, in this order.
enum class Reason : std::uint8_t {
  unsupported,
  missing_key,
  model_not_installed,
  unknown_model,
  incompatible_language,
  reasoning_not_supported,
  no_matching_mode,
};
std::string_view reason_name(Reason reason);
std::optional<Reason> parse_reason(std::string_view name);

// An incoming setting kept beside the local value because it was not applied unaltered.
struct Shadow {
  // The incoming setting exactly as wire::Setting::encode writes it.
  json::Value value;
  Reason reason = Reason::unsupported;
  // The local value of the same key when the shadow was taken; absent when there was none.
  std::optional<json::Value> local;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};
// Iterates in setting key order.
using Shadows = std::map<wire::SettingKey, Shadow>;

// Whether a model can be used on this machine. The middle three mean what the Reasons of those
// names mean.
enum class Availability : std::uint8_t { ready, missing_key, model_not_installed, unknown_model, unsupported };

// Reads and writes the desktop stores. Blocks on disk I/O; any thread.
class Stores {
 public:
  virtual ~Stores() = default;
  // May give identifier-less dictionary entries a fresh id and persist that.
  [[nodiscard]] virtual std::expected<Local, transcription::ApiError> load() = 0;
  // Makes the stores hold `after`, writing only the stores in which it differs from `before`
  // (the snapshot the stores are taken to hold).
  [[nodiscard]] virtual std::expected<void, transcription::ApiError> store(const Local& before,
                                                                           const Local& after) = 0;
};

// Whether an incoming choice can be used here. No side effects; any thread.
class Capabilities {
 public:
  virtual ~Capabilities() = default;
  virtual Availability transcription(const transcription::ModelSelection& selection) const = 0;
  virtual Availability cleanup(const transcription::ModelSelection& selection) const = 0;
  virtual bool languages(const transcription::TranscriptionOptions& options) const = 0;
};

// Record id to data, iterating in UUID byte order.
using Projection = std::map<base::Uuid, wire::Data>;

// The nine settings (a shadow standing in for its key's local value) and every identified
// dictionary entry; a later entry replaces an earlier one of the same id, setting records included.
Projection project(const Local& local, const std::optional<Theme>& theme, const Shadows& shadows);
// Hints, then corrections, then snippets, in list order.
std::vector<std::pair<std::optional<base::Uuid>, wire::Entry>> entries(const transcription::VocabularyDocument& doc);
// The local value of one key; nothing when the key is not projected from local data.
std::optional<wire::Setting> local_setting(const Local& local, const std::optional<Theme>& theme, wire::SettingKey key);
std::optional<transcription::ModelSelection> local_model(const wire::Model& model);
// Nothing when wire::safe_model_id refuses the model id.
std::optional<wire::Model> portable_model(const transcription::ModelSelection& selection);
std::string_view to_text(transcription::TextLanguage language);
std::string_view to_text(transcription::InputLanguage language);

// Removes every entry of `id` from the three lists, then appends `entry` to the list of its kind.
void upsert_entry(transcription::VocabularyDocument& doc, const base::Uuid& id, const wire::Entry& entry);
// True when an entry was removed.
bool remove_entry(transcription::VocabularyDocument& doc, const base::Uuid& id);
// Each list stably by id: entries without one first, then in UUID byte order.
void sort_entries(transcription::VocabularyDocument& doc);

}  // namespace account_sync::portable

// The names of Reason, also its stored form.
template <>
struct base::json::Enum<account_sync::portable::Reason> {
  static constexpr std::array<std::string_view, 7> names = {
      "unsupported",           "missing_key",   "model_not_installed",
      "unknown_model",         "incompatible_language", "reasoning_not_supported",
      "no_matching_mode"};
};
