/*
 * Reduces a suggested name to one plain file name, then tries it and its numbered variants in the
 * folder until `exists` denies one; nothing is created here.
 */
#include "platform/shell/gtk/download_name.h"

#include <fmt/format.h>

namespace platform::shell {

namespace {

// The last path segment of the suggestion, without control characters; a page cannot name a
// folder, a hidden file or a parent.
std::string plain_name(const std::string& suggested) {
  std::string name = suggested;
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  // Runs before the trimming, so that a control character cannot shield a leading dot. The cast
  // keeps UTF-8 bytes, negative where char is signed, from counting as below 0x20.
  std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(0, 1);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? std::string("download") : name;
}

}  // namespace

std::filesystem::path download_destination(const std::filesystem::path& folder, const std::string& suggested,
                                           const std::function<bool(const std::filesystem::path&)>& exists) {
  const std::string name = plain_name(suggested);
  std::filesystem::path candidate = folder / name;
  if (!exists(candidate)) return candidate;
  const auto dot = name.find_last_of('.');
  // Only the last extension is split off: a taken "a.tar.gz" becomes "a.tar (1).gz".
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  for (int n = 1;; ++n) {
    candidate = folder / fmt::format("{} ({}){}", stem, n, extension);
    if (!exists(candidate)) return candidate;
  }
}

}  // namespace platform::shell
