// Shows a folder in the file manager through the system opener (the application's `opener`, an
// absolute path). Does not wait for the opener; the child is reaped on the runtime. Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "apps/desktop/shell/application.h"

namespace notices {

inline constexpr std::string_view kFolderNotOpened =
    "The folder could not be opened. The path above can be pasted into a file manager.";

// Nothing once the opener started, kFolderNotOpened when it could not.
std::expected<void, std::string> show_data_folder(shell::Application& app, const std::filesystem::path& folder);

}  // namespace notices
