#include "apps/api/desktop_settings/layout.h"
#include "apps/api/transcription/error.h"

#include <cstdlib>


namespace desktop_settings {

std::expected<std::filesystem::path, transcription::ApiError> data_dir(const Layout::Lookup& lookup) {
  if (auto dir = lookup("QUILLO_DATA_DIR")) return std::filesystem::path(*dir);
  if (auto home = lookup("HOME"))
    return std::filesystem::path(*home) / "Library/Application Support" / "com.pellwick.dictate" / "Data";
  return std::unexpected(transcription::failure(transcription::ErrorCode::storage_failed,
                                          "Set QUILLO_DATA_DIR to a private writable data directory.", transcription::Retry::no));
}

std::expected<Layout, transcription::ApiError> Layout::from(const Lookup& lookup) {
  auto data = data_dir(lookup);
  if (!data) return std::unexpected(std::move(data).error());
  Layout layout;
  layout.data = *data;
  if (auto state = lookup("QUILLO_STATE_DIR"))
    layout.state = *state;
  else if (layout.data.filename() == "Data")
    layout.state = layout.data.parent_path() / "State";
  else
    layout.state = layout.data / "state";
  return layout;
}

}  // namespace desktop_settings
