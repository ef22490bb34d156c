/*
 * Keeps the mode catalogue in one JSON file and serves the built-in defaults while that file is
 * absent. settings() and save() both take the settings mutex and go through read_settings, so a
 * save compares the submitted revisions with what is on disk at that moment, any legacy migration
 * already applied. The catalogue is not held in memory between calls. A caller sends back the
 * revisions it read, and a mismatch is refused as a conflict instead of overwriting the newer
 * catalogue.
 */
#include "apps/api/cleanup/modes/store.h"

#include <limits>

#include "apps/api/cleanup/modes/builtin.h"
#include "apps/api/cleanup/modes/processing.h"
#include "apps/api/private_files/private_files.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/result.h"

namespace cleanup::modes::store {
namespace {

using transcription::ApiError;
using transcription::ErrorCode;
using transcription::Retry;

// Not retryable, like a conflict: sending the same catalogue again would be refused again.
ApiError invalid(std::string message) { return transcription::failure(ErrorCode::invalid_request, std::move(message), Retry::no); }
ApiError conflict(std::string message) {
  return transcription::failure(ErrorCode::idempotency_conflict, std::move(message), Retry::no);
}

// A counter at its maximum cannot be raised; the operation fails instead of wrapping to 0.
Result<std::uint64_t> raised(std::uint64_t revision, const char* exhausted) {
  if (revision == std::numeric_limits<std::uint64_t>::max()) return std::unexpected(invalid(exhausted));
  return revision + 1;
}

// Which migrated keys the stored Super profile lacked, seen in the generic value before the reader
// fills in its defaults (false). A key present with any value, null included, is not lacking.
struct Lacking {
  bool process_while_speaking = false;
  bool fast_processing = false;
};

Lacking lacking_in_super(const base::json::Value& document) {
  Lacking out;
  // A wrong shape is not reported here; the typed read that follows in read_settings judges it.
  if (!document.is_object()) return out;
  auto profiles = document.find("profiles");
  if (profiles == document.end() || !profiles->is_array()) return out;
  for (const auto& profile : *profiles) {
    if (!profile.is_object()) continue;
    auto id = profile.find("id");
    // The string test must come before get_ref, which needs a string value.
    if (id == profile.end() || !id->is_string() || id->get_ref<const std::string&>() != "super") continue;
    out.process_while_speaking |= !profile.contains("process_while_speaking");
    out.fast_processing |= !profile.contains("fast_processing");
  }
  return out;
}

}  // namespace

ApiError mode_storage_error() {
  return transcription::failure(ErrorCode::storage_failed,
                                "Mode storage is unavailable. Existing recordings and transcripts are retained.", Retry::yes);
}

ModeService::ModeService(std::filesystem::path dir, std::shared_ptr<const provider::Catalog> models,
                         std::shared_ptr<account_sync::ChangeCounter> changes)
    : dir_(std::move(dir)), models_(std::move(models)), changes_(std::move(changes)) {}

Result<std::shared_ptr<ModeService>> ModeService::open(const std::filesystem::path& dir,
                                                       std::shared_ptr<const provider::Catalog> models,
                                                       std::shared_ptr<account_sync::ChangeCounter> changes) {
  // The folder is set up before the service exists, so a failure here returns its error and no
  // object. The settings file is not looked at yet: a bad one shows on the first read.
  TRY(private_files::private_dir(dir));
  return std::shared_ptr<ModeService>(new ModeService(dir, std::move(models), std::move(changes)));
}

// The mutex is not recursive. A caller that holds this lock must use read_settings; settings() and
// save() would lock again on the same thread.
ModeService::SettingsLock ModeService::lock_settings() { return SettingsLock(settings_mutex_); }

Result<ModeSettings> ModeService::read_settings(const SettingsLock&) {
  const auto path = settings_path();
  auto present = base::fs::is_present(path);
  // Not knowing is kept apart from absent. Taken as absent, an existing catalogue would be hidden
  // behind the defaults and the next save could replace it.
  if (!present) {
    base::fs::log_cause("mode store: cannot tell whether the settings file exists", present.error());
    return std::unexpected(mode_storage_error());
  }
  if (!*present) return ModeSettings::defaults();

  auto bytes = base::fs::read_file(path);
  if (!bytes) return std::unexpected(private_files::storage(bytes.error()));
  // The file is read through a generic value, where a repeated key keeps its later value.
  auto document = base::json::parse_value(*bytes, {.last_wins = true});
  if (!document) {
    private_files::log_unparsable(path, document.error());
    return std::unexpected(private_files::storage());
  }
  const Lacking lacking = lacking_in_super(*document);
  auto settings = base::json::from_value<ModeSettings>(*document);
  if (!settings) {
    private_files::log_unparsable(path, settings.error());
    return std::unexpected(mode_storage_error());
  }

  bool migrated = false;
  for (auto& profile : settings->profiles) {
    // Identifier, kind and the whole text must match, so instructions the user has edited stay.
    // The replacement text no longer matches, which is why a later read does not migrate again.
    if (profile.id != "super" || profile.kind != ModeKind::super ||
        profile.instructions != builtin::kLegacySuperInstructions)
      continue;
    profile.instructions = std::string(builtin::kSuperInstructions);
    // Only a flag whose key was missing is switched on; a stored false stays false.
    if (lacking.fast_processing) profile.fast_processing = true;
    if (lacking.process_while_speaking) profile.process_while_speaking = true;
    profile.revision = TRY(raised(profile.revision, "Mode revision exhausted."));
    migrated = true;
  }
  if (migrated) {
    // Raised once for the whole catalogue: 4 becomes 5 while the Super profile goes from 3 to 4.
    // If the write fails, the error is returned instead of the migrated catalogue, and the next
    // read tries again.
    settings->revision = TRY(raised(settings->revision, "Settings revision exhausted."));
    // A migration is no local change for account sync: the counter is left alone.
    TRY(private_files::write_json(path, *settings));
  }
  return std::move(*settings);
}

Result<ModeSettings> ModeService::settings() {
  auto held = lock_settings();
  return read_settings(held);
}

Result<ModeSettings> ModeService::save(ModeSettings submitted) {
  auto held = lock_settings();
  const ModeSettings current = TRY(read_settings(held));
  // While no file exists the current catalogue is the default one at revision 1, so a first save
  // must carry 1 and is stored as 2.
  if (submitted.revision != current.revision)
    return std::unexpected(conflict("Modes changed in another window. Reload before saving."));
  const auto& profiles = submitted.profiles;
  const bool active_found = std::any_of(profiles.begin(), profiles.end(),
                                        [&](const ModeProfile& p) { return p.id == submitted.active; });
  if (profiles.empty() || profiles.size() > 100 || !active_found)
    return std::unexpected(invalid("Choose an existing mode; at most 100 profiles are supported."));

  // Profiles are changed in place, but in the submitted copy only, so a refusal halfway leaves the
  // file alone. A stored profile missing from the submission is dropped without a revision check.
  for (std::size_t i = 0; i < submitted.profiles.size(); ++i) {
    ModeProfile& profile = submitted.profiles[i];
    TRY(validate_profile(profile, *models_));
    for (std::size_t k = 0; k < i; ++k)
      if (submitted.profiles[k].id == profile.id) return std::unexpected(invalid("Mode IDs must be unique."));
    auto stored = std::find_if(current.profiles.begin(), current.profiles.end(),
                               [&](const ModeProfile& p) { return p.id == profile.id; });
    if (stored == current.profiles.end()) {
      // A new identifier starts at 1 whatever number the caller sent; a submitted 7 is stored as
      // 1.
      profile.revision = 1;
      continue;
    }
    if (stored->revision != profile.revision)
      return std::unexpected(conflict("This mode changed. Reload before saving."));
    // The revisions are equal by now, so a difference between the two JSON forms is a change of
    // content. An unchanged profile keeps its revision.
    if (base::json::to_value(*stored) != base::json::to_value(profile))
      profile.revision = TRY(raised(stored->revision, "Mode revision exhausted."));
  }
  submitted.revision = TRY(raised(current.revision, "Settings revision exhausted."));
  TRY(private_files::write_json(settings_path(), submitted));
  // Comes after the write, so a failed save is not counted as a local change.
  changes_->note_local_change();
  return submitted;
}

}  // namespace cleanup::modes::store
