// Opens a web address (or a mail address) in the user's browser through the system opener, named
// by its absolute path, and waits for the opener to finish. Blocks until it exits; any thread.
#pragma once

#include <filesystem>
#include <string_view>

namespace shell::sign_in {

// True only when `opener` started and exited with status 0; its standard streams go nowhere and
// it is always reaped.
bool open_browser(const std::filesystem::path& opener, std::string_view url);

}  // namespace shell::sign_in
