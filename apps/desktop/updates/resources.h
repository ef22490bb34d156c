// The packaged runtimes: every file that runtime-manifest.json lists in the resources folder is
// checked against its recorded size and SHA-256 before any worker program is run, so a damaged or
// tampered installation is refused with a clear sentence. Nothing on disk is changed. Blocks on
// disk I/O (every listed file is read whole, in 1 MiB blocks); main thread during start-up.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell::resources {

inline constexpr std::string_view kPathUnavailable = "Application path unavailable.";
inline constexpr std::string_view kUnreadable = "Runtime manifest is unreadable.";
inline constexpr std::string_view kInvalid = "Runtime manifest is invalid.";
inline constexpr std::string_view kBadPath = "Invalid packaged resource path.";
inline constexpr std::string_view kMissing = "A packaged runtime file is missing. Repair the installation.";
inline constexpr std::string_view kDamaged =
    "A packaged runtime file is damaged. Repair the installation; saved data is retained.";

// One packaged file: its path under the resources folder, size and lower-case SHA-256 digest.
struct Resource {
  std::string path;
  std::uint64_t bytes = 0;
  std::string sha256;
};

// The folder "Resources" beside the folder that holds `executable`.
std::expected<std::filesystem::path, std::string> dir(const std::filesystem::path& executable);

// Whether an unchecked start is allowed: only a development build run from its own build tree,
// which has no manifest to check against.
enum class Missing : bool { refuse, allow };

// Checks every entry in manifest order and stops at the first failure. A manifest that cannot be
// read (or does not exist) is refused unless `missing` allows it.
std::expected<void, std::string> verify(const std::filesystem::path& resources, Missing missing);

// Whether `executable` lies inside `build_tree` (compared as normalised absolute paths).
bool inside(const std::filesystem::path& executable, const std::filesystem::path& build_tree);

}  // namespace shell::resources
