// The folder layout of the API service, derived from the service's configuration: the data
// folder and the state folder beside it. Reads the environment only; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "apps/api/transcription/error.h"

namespace desktop_settings {

struct Layout {
  std::filesystem::path data;
  std::filesystem::path state;

  // QUILLO_DATA_DIR as given (even empty), else HOME/Library/Application Support/
  // com.pellwick.dictate/Data; the state folder is QUILLO_STATE_DIR, else `State` beside a data
  // folder named `Data`, else `state` inside the data folder. Fails ("storage_failed", not
  // retryable) when neither QUILLO_DATA_DIR nor HOME is set.
  using Lookup = std::function<std::optional<std::string>(const char* name)>;
  static std::expected<Layout, transcription::ApiError> from(const Lookup& lookup);
};

// The data folder alone, by the same rule.
std::expected<std::filesystem::path, transcription::ApiError> data_dir(const Layout::Lookup& lookup);

}  // namespace desktop_settings
