// Restarting into the installed program: the process image is replaced by the program now at
// `executable` (the new tree after an install), with the same arguments. Call it once everything
// that must end cleanly has ended (windows closed, loops joined); descriptors are close-on-exec,
// so locks held by this process are released. Returns only when the program could not be run.
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace updater {

std::string restart(const std::filesystem::path& executable, std::span<const std::string> args);

}  // namespace updater
