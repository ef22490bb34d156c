// The user's custom text models: one store per service, over `text-models.json` in the State
// folder ({"api_version":"1","data":[...]}, written atomically, file 0600 in a 0700 folder).
//
// Only a missing file reads as an empty list. A file that exists but cannot be read, does not
// parse or breaks a list rule is reported (`list` and `save` answer `unusable_error()`, and the
// cause is logged) and kept: no save replaces it, so hand edits or a file written by a newer
// version are never silently lost. The file is read again while it is unusable, so fixing or
// removing it takes effect without a restart; once read, only this store's saves change the list.
//
// Readers (`list`, `models`, `find`) take the list lock only to copy; a save writes the file under
// its own save lock, outside the list lock, so readers never wait for the disk. Saves run one at a
// time. Host listing asks OpenRouter's endpoint list and caches it per model for 600 seconds on the
// store's clock. Blocks on disk and network I/O; any thread.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/api/cleanup/custom/model.h"
#include "apps/api/transcription/error.h"
#include "base/clock.h"

namespace cleanup::custom {

// OpenRouter's public API, where text requests and the host listing go unless configured otherwise.
inline constexpr std::string_view kOpenRouterBase = "https://openrouter.ai/api/v1";

struct StoreOptions {
  // `text-models.json`; none when the folder layout cannot be resolved (saves are then refused).
  std::optional<std::filesystem::path> path;
  // The OpenRouter API base, an URL ending in "/api/v1" with no trailing slash.
  std::string openrouter_base;
  std::shared_ptr<base::Clock> clock;  // required: ages the host cache
};

// "storage_failed", retryable: the file exists but cannot be used, and was left unchanged.
transcription::ApiError unusable_error();

class CustomModels {
 public:
  // Loads the file as described above. Never fails.
  static std::shared_ptr<CustomModels> open(StoreOptions options);

  // The list in stored order, or `unusable_error()`.
  transcription::Result<std::vector<CustomModel>> list() const;
  // The list for readers that cannot report (the model list, model checks): empty while the file
  // is unusable.
  std::vector<CustomModel> models() const;
  // The first entry with the selection's provider and exactly its model id; none while the file is
  // unusable.
  std::optional<CustomModel> find(const transcription::ModelSelection& selection) const;

  // Checks the list, writes the file and only then replaces the list in memory. A refused or
  // failed save changes neither. Answers the saved list.
  transcription::Result<std::vector<CustomModel>> save(std::vector<CustomModel> models);

  // The hosts of an OpenRouter model id (it need not be in the list), at most 64.
  transcription::Result<std::vector<Host>> hosts(std::string_view model_id);

 private:
  explicit CustomModels(StoreOptions options);
  // Under `saving_`: reads the file when it is not known to be usable; the list or the error.
  transcription::Result<std::vector<CustomModel>> settle() const;
  transcription::Result<std::vector<Host>> fetch_hosts(std::string_view model_id) const;

  const StoreOptions options_;

  mutable std::mutex saving_;  // one save, or one re-read of an unusable file, at a time
  mutable std::shared_mutex list_lock_;
  mutable std::optional<std::vector<CustomModel>> models_;  // none while the file is unusable

  std::mutex cache_lock_;
  std::map<std::string, std::pair<base::Clock::Instant, std::vector<Host>>, std::less<>> cache_;
};

}  // namespace cleanup::custom
