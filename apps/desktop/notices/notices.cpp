/*
 * Reads the notice index from disk, checks it as a whole and serves single texts from it. text()
 * goes through index() on each call, so it sees only entries that passed the checks, and a damaged
 * index blocks the texts as well. No state is kept between calls. Detailed causes of a failed
 * index read go to the log, while the caller gets a fixed sentence.
 */
#include "apps/desktop/notices/notices.h"

#include <algorithm>
#include <cerrno>

#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/json/codec.h"
#include "base/log/log.h"
#include "base/result.h"
#include "base/unicode/unicode.h"

namespace notices {
namespace {
struct Index {
  std::uint32_t version = 0;
  std::vector<Notice> notices;
};
}  // namespace
}  // namespace notices

// The record descriptions sit between the two halves of the namespace because they specialize a
// base::json template and must be declared before index() and to_json() use them.
template <>
struct base::json::Record<notices::Notice> {
  using T = notices::Notice;
  static constexpr std::string_view name = "Notice";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("path", &T::path), field("title", &T::title),
                                                 field("group", &T::group), field("kind", &T::kind));
};
template <>
struct base::json::Record<notices::Index> {
  using T = notices::Index;
  static constexpr std::string_view name = "Index";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("version", &T::version), field("notices", &T::notices));
};

namespace notices {
namespace {

// Begins with "notices/" and, read as a path, holds only ordinary names: no "..", wherever it is.
bool inside_notices(std::string_view path) {
  // The prefix test alone would let "notices/../secret" through; the walk over the parts below
  // refuses it. A "." part is accepted, so "notices/a/./b.txt" passes.
  if (!path.starts_with("notices/")) return false;
  for (const auto& part : std::filesystem::path(path)) {
    if (part == ".." || part.is_absolute() || part == "/") return false;
  }
  return true;
}

}  // namespace

std::expected<std::vector<Notice>, std::string> index(const std::filesystem::path& resources) {
  auto bytes = base::fs::read_file(resources / "notices" / "index.json");
  if (!bytes) {
    // Only an absent file means no notices. Any other read error, such as a directory in its
    // place, is reported as unreadable.
    if (bytes.error().code == ENOENT) return std::vector<Notice>{};
    base::log::error("notices: " + bytes.error().describe());
    return std::unexpected(std::string(kUnreadable));
  }
  auto read = base::json::read<Index>(*bytes);
  if (!read) {
    base::log::error("notices: " + read.error().describe());
    return std::unexpected(std::string(kDamaged));
  }
  if (read->version != 1) return std::unexpected(std::string(kDamaged));
  for (const auto& notice : read->notices) {
    if (!inside_notices(notice.path) || (notice.kind != "text" && notice.kind != "source"))
      return std::unexpected(std::string(kDamaged));
  }
  return std::move(read->notices);
}

std::string to_json(const std::vector<Notice>& list) { return base::json::to_text(list); }

std::expected<std::string, std::string> text(const std::filesystem::path& resources, std::string_view path) {
  const auto list = TRY(index(resources));
  // The requested path is compared as text with the listed ones and never joined to the folder
  // itself, so a request can reach only files the index names.
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const Notice& n) { return n.path == path && n.kind == "text"; });
  if (it == list.end()) return std::unexpected(std::string(kNotPart));
  const auto file = resources / it->path;
  auto status = base::fs::file_status(file);
  if (!status) return std::unexpected(std::string(kMissing));
  // Checked before the read so that an oversized file is not loaded; a file of exactly kMaxBytes
  // still passes.
  if (status->size > kMaxBytes) return std::unexpected(std::string(kTooLarge));
  auto bytes = base::fs::read_file(file);
  if (!bytes) return std::unexpected(std::string(kMissing));
  std::string out;
  out.reserve(bytes->size());
  // Well-formed characters are copied as their original bytes. For the bytes C3 28, C3 becomes the
  // three bytes of U+FFFD and 28 stays "(", so the result can outgrow the reserved size.
  for (const auto& c : base::unicode::decode(*bytes)) {
    if (c.code == U'\uFFFD') out += "\xEF\xBF\xBD";
    else out.append(*bytes, c.begin, c.end - c.begin);
  }
  return out;
}

}  // namespace notices
