#include "apps/desktop/updates/installer/archive.h"

#include <fcntl.h>

#include <charconv>
#include <cstdint>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/fs/entry.h"
#include "base/fs/file.h"
#include "base/fs/folder.h"
#include "base/fs/status.h"

namespace updater {
namespace {

constexpr std::size_t kBlock = 512;

std::string_view field(std::string_view header, std::size_t at, std::size_t size) {
  auto f = header.substr(at, size);
  return f.substr(0, f.find('\0'));
}

// An octal field: digits, then NUL or space padding.
std::optional<std::uint64_t> octal(std::string_view header, std::size_t at, std::size_t size) {
  auto f = header.substr(at, size);
  while (!f.empty() && (f.front() == ' ')) f.remove_prefix(1);
  auto end = f.find_first_of(std::string_view(" \0", 2));
  f = f.substr(0, end);
  if (f.empty() || f.size() > 11) return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(f.data(), f.data() + f.size(), value, 8);
  if (ec != std::errc() || ptr != f.data() + f.size()) return std::nullopt;
  return value;
}

bool checksum_holds(std::string_view header) {
  auto recorded = octal(header, 148, 8);
  if (!recorded) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
  return sum == *recorded;
}

// The entry's name as path components: "./" and a trailing "/" dropped; empty, ".", ".." and
// absolute names refused.
std::optional<std::vector<std::string>> components(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  while (name.starts_with("./")) name.remove_prefix(2);
  while (name.ends_with('/')) name.remove_suffix(1);
  std::vector<std::string> parts;
  if (name.empty() || name == ".") return parts;  // the tree's own folder
  std::size_t at = 0;
  for (;;) {
    auto next = name.find('/', at);
    auto part = name.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.emplace_back(part);
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  return parts;
}

// Where `target`, read from `folder` (the link's folder as components under the tree's root),
// leads, as components under the root; nothing when it leaves the tree. ".." may only lead the
// target: it then climbs folders this unpack made, so the lexical reading is the real one.
std::optional<std::vector<std::string>> link_target(std::string_view target, std::vector<std::string> folder) {
  if (target.empty() || target.front() == '/') return std::nullopt;
  bool leading = true;
  std::size_t at = 0;
  for (;;) {
    auto next = target.find('/', at);
    auto part = target.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    if (part == "..") {
      if (!leading || folder.empty()) return std::nullopt;
      folder.pop_back();
    } else if (!part.empty() && part != ".") {
      leading = false;
      folder.emplace_back(part);
    }
    if (next == std::string_view::npos) return folder;
    at = next + 1;
  }
}

std::string describe(const base::fs::Error& e) { return e.describe(); }

}  // namespace

std::expected<void, std::string> unpack(std::string_view archive, const std::filesystem::path& into) {
  std::set<std::vector<std::string>> seen;
  std::set<std::vector<std::string>> folders{{}};  // made by this unpack, so known to be real folders
  std::set<std::vector<std::string>> links;
  std::vector<std::pair<std::string, std::vector<std::string>>> link_targets;  // (name, where it leads)
  std::size_t at = 0;
  bool ended = false;
  while (at + kBlock <= archive.size()) {
    const auto header = archive.substr(at, kBlock);
    at += kBlock;
    if (header.find_first_not_of('\0') == std::string_view::npos) {
      // The end is two zero blocks, and nothing but zero padding may follow them: a header after a
      // lone zero block would otherwise be dropped without a word.
      const auto rest = archive.substr(at);
      if (rest.size() < kBlock || rest.find_first_not_of('\0') != std::string_view::npos)
        return std::unexpected(fmt::format("damaged end marker at byte {}", at - kBlock));
      ended = true;
      break;
    }
    if (!checksum_holds(header)) return std::unexpected(fmt::format("damaged header at byte {}", at - kBlock));
    if (field(header, 257, 6) != "ustar") return std::unexpected("not a ustar archive");
    std::string name(field(header, 0, 100));
    if (auto prefix = field(header, 345, 155); !prefix.empty()) name = std::string(prefix) + "/" + name;
    auto parts = components(name);
    if (!parts) return std::unexpected(fmt::format("refused name \"{}\"", name));
    const char type = header[156];
    auto size = octal(header, 124, 12);
    auto mode = octal(header, 100, 8);
    if (!size || !mode) return std::unexpected(fmt::format("damaged size or mode of \"{}\"", name));
    const std::uint64_t padded = (*size + kBlock - 1) / kBlock * kBlock;
    if (padded > archive.size() - at) return std::unexpected(fmt::format("\"{}\" runs past the archive's end", name));
    const auto data = archive.substr(at, *size);
    at += padded;

    if (parts->empty()) {
      if (type != '5') return std::unexpected("the tree's own name is not a folder");
      continue;
    }
    if (type == '5' && folders.contains(*parts)) continue;  // made already as a parent
    if (!seen.insert(*parts).second) return std::unexpected(fmt::format("\"{}\" appears twice", name));
    // Every parent must be a folder this unpack made: a name under a link, or under a file, is
    // refused, so no entry can be steered outside the tree.
    std::filesystem::path path = into;
    std::vector<std::string> parent;
    for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
      parent.push_back((*parts)[i]);
      path /= (*parts)[i];
      if (folders.contains(parent)) continue;
      if (seen.contains(parent)) return std::unexpected(fmt::format("\"{}\" lies under a file or link", name));
      if (auto made = base::fs::create_dir(path, 0755); !made) return std::unexpected(describe(made.error()));
      folders.insert(parent);
      seen.insert(parent);
    }
    path /= parts->back();
    switch (type) {
      case '0':
      case '\0': {
        auto file = base::fs::File::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                                         static_cast<mode_t>(*mode & 0755));
        if (!file) return std::unexpected(describe(file.error()));
        if (auto w = file->write_all(data); !w) return std::unexpected(describe(w.error()));
        // The umask may have taken bits the tree needs (an executable's x).
        if (auto m = file->set_mode(static_cast<mode_t>(*mode & 0755)); !m) return std::unexpected(describe(m.error()));
        if (auto c = file->close(); !c) return std::unexpected(describe(c.error()));
        break;
      }
      case '5':
        if (*size != 0) return std::unexpected(fmt::format("folder \"{}\" has content", name));
        if (auto made = base::fs::create_dir(path, 0755); !made) return std::unexpected(describe(made.error()));
        folders.insert(*parts);
        break;
      case '2': {
        std::string target(field(header, 157, 100));
        auto leads = link_target(target, std::vector<std::string>(parts->begin(), parts->end() - 1));
        if (!leads) return std::unexpected(fmt::format("link \"{}\" leads outside the tree", name));
        links.insert(*parts);
        link_targets.emplace_back(name, std::move(*leads));
        if (auto made = base::fs::make_symlink(target, path); !made) return std::unexpected(describe(made.error()));
        break;
      }
      default:
        return std::unexpected(fmt::format("\"{}\" is of a refused entry type '{}'", name, type));
    }
  }
  if (!ended) return std::unexpected("the archive ends without its end marker");
  // A link read through another link could climb out of the tree: every folder a target passes
  // through must be a real one, not a link.
  for (const auto& [name, leads] : link_targets) {
    std::vector<std::string> prefix;
    for (std::size_t i = 0; i + 1 < leads.size(); ++i) {
      prefix.push_back(leads[i]);
      if (links.contains(prefix)) return std::unexpected(fmt::format("link \"{}\" leads through another link", name));
    }
  }
  return {};
}

}  // namespace updater
