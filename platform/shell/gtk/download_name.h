// Where a page's download is saved: the suggested name reduced to a plain file name, in the given
// folder, with " (n)" before the extension when that name is taken. Pure apart from `exists`.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace platform::shell {

[[nodiscard]] std::filesystem::path download_destination(const std::filesystem::path& folder, const std::string& suggested,
                                                         const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace platform::shell
