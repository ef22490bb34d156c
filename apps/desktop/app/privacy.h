// Private storage folders: the data root and its Data and State folders are made, kept 0700 and
// owned by the user who runs the application, and never reached through a symbolic link, so another
// local user cannot read them or redirect where they are written. Blocks on disk I/O; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell::privacy {

inline constexpr std::string_view kUnprotected =
    "Cannot protect private storage; use an owned directory without links or junctions.";

// Creates `folder` and its missing parents (0700), refuses a path with a symbolic link in it or a
// final folder owned by someone else, then sets the folder to 0700. The cause goes to the log.
std::expected<void, std::string> protect(const std::filesystem::path& folder);

}  // namespace shell::privacy
