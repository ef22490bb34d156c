// The command bodies the desktop shell itself owns (data location, quit, shortcut capture, the
// data folder, update status and cancel). Each checks its window first. Commands of subsystems not
// built yet have no body here and answer the dispatcher's "not available yet" refusal.
#pragma once

#include <memory>

#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"

namespace shell {

Operations shell_operations(const std::shared_ptr<Application>& app);

// The path as text, bytes that are not UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace shell
