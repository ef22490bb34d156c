// The mode service's catalogue store: the file `settings.json` in the service's folder, the
// built-in catalogue while none was saved, the one-time migration of the legacy Super instructions,
// and whole-catalogue saves with revision checks.
//
// One settings lock serialises every read and save of the file. The file on disk is always the
// previous or the new whole catalogue (atomic private writes, 0600), never a mix. A failed read or
// save leaves the file as it was. Every call blocks on disk I/O; any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "apps/api/account_sync/note.h"
#include "apps/api/cleanup/interfaces/provider.h"
#include "apps/api/cleanup/modes/records.h"
#include "apps/api/transcription/error.h"

namespace cleanup::modes::store {

using transcription::Result;

// "storage_failed", retryable: the file's existence cannot be told or it holds no valid catalogue.
transcription::ApiError mode_storage_error();

class ModeService {
 public:
  // Creates `dir` as a private folder (0700). `models` checks model choices on save; `changes` is
  // raised after every successful save.
  static Result<std::shared_ptr<ModeService>> open(const std::filesystem::path& dir,
                                                   std::shared_ptr<const provider::Catalog> models,
                                                   std::shared_ptr<account_sync::ChangeCounter> changes);

  ModeService(const ModeService&) = delete;
  ModeService& operator=(const ModeService&) = delete;

  using SettingsLock = std::unique_lock<std::mutex>;
  // Takes the settings lock; blocks while another read or save holds it.
  SettingsLock lock_settings();
  // The current catalogue, migrated (and rewritten) first when it carries the legacy Super
  // instructions; the built-in one while no file exists (nothing is written then). The caller
  // holds the settings lock (`held` is that lock).
  Result<ModeSettings> read_settings(const SettingsLock& held);
  // read_settings under the lock.
  Result<ModeSettings> settings();
  // Stores the whole catalogue, which must carry the catalogue and profile revisions it was read
  // with; returns it as stored, with its new revisions. Under the lock.
  Result<ModeSettings> save(ModeSettings submitted);

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path settings_path() const { return dir_ / "settings.json"; }

 private:
  ModeService(std::filesystem::path dir, std::shared_ptr<const provider::Catalog> models,
              std::shared_ptr<account_sync::ChangeCounter> changes);

  const std::filesystem::path dir_;
  const std::shared_ptr<const provider::Catalog> models_;
  const std::shared_ptr<account_sync::ChangeCounter> changes_;
  std::mutex settings_mutex_;
};

}  // namespace cleanup::modes::store
