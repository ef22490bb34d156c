// The command bodies the desktop shell itself owns (data location, quit, shortcut capture, the
// data folder, update status and cancel). Each checks its window first. Commands of subsystems not
// built yet have no body here and answer the dispatcher's "not available yet" refusal.
#pragma once

#include <memory>

#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"

namespace shell {

inline constexpr std::string_view kFolderNotOpened =
    "The folder could not be opened. The path above can be pasted into a file manager.";
// Folders and links are opened by this program, named by its absolute path so that no folder on
// PATH can stand in for it.
inline constexpr std::string_view kOpener = "/usr/bin/xdg-open";

Operations shell_operations(const std::shared_ptr<Application>& app);

// The path as text, bytes that are not UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace shell
