// The local side of the backup commands: the portable file of the current data, the theme the
// pages show, and what the status command reports of the local state.
#include <utility>

#include "apps/api/account_sync/local/service.h"
#include "apps/api/vocabulary/validate.h"
#include "base/result.h"

namespace account_sync::local {

namespace {

bool theme_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

}  // namespace

std::vector<Kept> kept(const portable::Shadows& shadows) {
  std::vector<Kept> out;
  for (const auto& [key, shadow] : shadows) {
    auto value = shadow.value.find("value");
    out.push_back(Kept{key, value == shadow.value.end() ? json::Value(nullptr) : *value, shadow.reason});
  }
  return out;
}

Result<wire::Backup> Service::export_backup(std::uint64_t created_at_ms) {
  const Projection projection = TRY(this->projection());
  const portable::Local local = TRY(stores_->load());
  wire::Backup backup;
  backup.export_id = base::Uuid::v4();
  backup.created_at_ms = created_at_ms;
  for (const auto key : wire::kSettingKeys) {
    const base::Uuid id = wire::setting_id(key);
    auto record = projection.records.find(id);
    if (record != projection.records.end())
      backup.settings.push_back(wire::ExportRecord{id, projection.origin(id), record->second});
  }
  for (const auto& [id, entry] : portable::entries(local.vocabulary))
    if (id) backup.dictionary.push_back(wire::ExportRecord{*id, projection.origin(*id), wire::Data{entry}});
  if (!backup.check()) return std::unexpected(invalid(std::string(kExportTooLarge)));
  // An entry saved before the dictionary held its texts to the file's rule would make a file that
  // its own import refuses whole; the user is told to mend it instead.
  if (auto saved = vocabulary::validate_save(local.vocabulary); !saved) return std::unexpected(saved.error());
  return backup;
}

Result<void> Service::set_theme(const std::string& id, const std::string& kind) {
  if (!theme_id(id) || (kind != "dark" && kind != "light")) return std::unexpected(invalid(std::string(kUnknownTheme)));
  auto held = lock();
  State state = TRY(read_state());
  const portable::Theme theme{id, kind};
  if (state.theme == theme) return {};
  state.theme = theme;
  TRY(write_state(state));
  TRY(refresh(*held, state));
  raise_counter();
  return {};
}

Result<LocalStatus> Service::status() {
  const Projection projection = TRY(this->projection());
  LocalStatus out;
  {
    auto held = lock();
    const State state = TRY(read_state());
    if (state.snapshot)
      out.last_import = LastImport{state.snapshot->import_id, state.snapshot->id, state.snapshot->revision,
                                   state.local_revision, state.snapshot->touched};
  }
  out.kept = kept(projection.shadow);
  // A second hold, as the command reads the theme: a commit in between may make it the newer one.
  auto held = lock();
  out.theme = TRY(read_state()).theme;
  return out;
}

}  // namespace account_sync::local
