/*
 * Loads and saves the registry of verified weights. Loading parses the whole document first, where
 * one failure discards everything, and then judges each entry alone against the catalogue and the
 * weights file's status, so a stale entry does not cost the others. Saving builds the text in
 * memory and hands it to an atomic write.
 */
#include "apps/api/local_stt/managed/registry.h"

#include <array>

#include "base/fs/atomic_file.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/result.h"

namespace local_stt::managed {

Installed load_registry(const std::filesystem::path& state_dir, const std::filesystem::path& models_dir,
                        const std::vector<catalog::ModelSpec>& catalog) {
  auto text = base::fs::read_file(state_dir / kRegistryFile);
  if (!text.has_value()) return {};
  // A model id given twice keeps its later entry; a field given twice inside an entry is damage.
  static constexpr std::array<std::string_view, 1> kRepeatable = {"models"};
  auto registry = base::json::read<Registry>(*text, base::json::ParseOptions{.last_wins_at = kRepeatable});
  if (!registry.has_value()) return {};

  Installed kept;
  for (auto& [id, entry] : registry->models) {
    const catalog::ModelSpec* model_spec = nullptr;
    for (const auto& s : catalog)
      if (s.id == id) {
        model_spec = &s;
        break;
      }
    if (model_spec == nullptr || entry.file_name != model_spec->file_name || entry.sha256 != model_spec->sha256) continue;
    auto status = base::fs::file_status(models_dir / model_spec->file_name);
    if (!status.has_value() || status->type != base::fs::FileType::regular) continue;
    // Three sizes must agree: with 15 bytes in the catalogue and on disk, an entry saying 99 is
    // dropped.
    if (status->size != model_spec->bytes || status->size != entry.bytes) continue;
    // The entry can be moved out because the parsed registry is local and each entry is visited
    // once; the key is const and is copied.
    kept.emplace(id, std::move(entry));
  }
  return kept;
}

// Version 1 is written whatever number was read, since Installed does not carry it.
std::string registry_text(const Installed& models) { return base::json::to_text(Registry{1, models}); }

base::fs::Result<void> write_registry(const std::filesystem::path& state_dir, const Installed& models) {
  // Comes first so that the write finds its folder; a failure here returns before models.json is
  // written.
  TRY(base::fs::make_private_dir(state_dir));
  return base::fs::write_file_atomically(state_dir / kRegistryFile, registry_text(models));
}

}  // namespace local_stt::managed
