/*
 * Locates the resources folder beside a program and checks the files its manifest lists. verify
 * reads the manifest through the Record below, vets each path with plain_path before touching the
 * disk, then compares what hash_file measured with what the entry records. inside answers a
 * separate question from path text alone, without reading the disk.
 */
#include "apps/desktop/updates/resources.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/fs/file.h"
#include "base/fs/read.h"
#include "base/json/codec.h"
#include "base/sha256.h"

// Must stand before verify, whose read of a Resource list would otherwise instantiate the primary
// template.
template <>
struct base::json::Record<shell::resources::Resource> {
  static constexpr std::string_view name = "Resource";
  static constexpr bool skip_unknown = true;
  // The order is part of the format: an entry may also be written as an array, such as
  // ["runtime/ffmpeg",6,"<digest>"], and is then matched by position.
  static constexpr auto fields = std::make_tuple(field("path", &shell::resources::Resource::path),
                                                 field("bytes", &shell::resources::Resource::bytes),
                                                 field("sha256", &shell::resources::Resource::sha256));
};

namespace shell::resources {
namespace {

// "runtime/..." or "notices/...", made of plain names only: no root, no "..".
bool plain_path(std::string_view text) {
  if (text.size() < 8 || !(text.starts_with("runtime/") || text.starts_with("notices/"))) return false;
  std::filesystem::path path(text);
  if (path.has_root_path()) return false;
  // Compared part by part, so "runtime/a..b" passes while "runtime/../x" is refused.
  for (const auto& part : path) {
    if (part == "..") return false;
  }
  return true;
}

struct Digest {
  std::uint64_t bytes = 0;
  std::string hex;
};

// Hashes piece by piece, so a large runtime file is never held in memory whole. The size is the
// count of bytes actually read, so size and digest describe the same read.
base::fs::Result<Digest> hash_file(const std::filesystem::path& path) {
  Digest digest;
  base::Sha256 sha;
  auto read = base::fs::read_chunks(path, 1 << 20, [&](std::string_view piece) {
    sha.update(piece);
    return true;
  });
  if (!read) return std::unexpected(read.error());
  digest.bytes = *read;
  digest.hex = sha.finish_hex();
  return digest;
}

}  // namespace

std::expected<std::filesystem::path, std::string> dir(const std::filesystem::path& executable) {
  const auto folder = executable.parent_path();
  // A bare program name has an empty parent, and "/program" has the root as its parent, which is
  // its own parent; neither leaves a level above to hold "Resources".
  if (executable.empty() || folder.empty() || folder == folder.parent_path())
    return std::unexpected(std::string(kPathUnavailable));
  return folder.parent_path() / "Resources";
}

std::expected<void, std::string> verify(const std::filesystem::path& resources, Missing missing) {
  auto text = base::fs::read_file(resources / "runtime-manifest.json");
  if (!text) {
    // Covers any failed read, not just an absent file. Once the manifest can be read, `missing`
    // plays no further part and every rule below applies.
    if (missing == Missing::allow) return {};
    base::fs::log_cause("reading the runtime manifest", text.error());
    return std::unexpected(std::string(kUnreadable));
  }
  auto entries = base::json::read<std::vector<Resource>>(*text);
  if (!entries) return std::unexpected(std::string(kInvalid));
  for (const auto& entry : *entries) {
    if (!plain_path(entry.path)) return std::unexpected(std::string(kBadPath));
    auto digest = hash_file(resources / entry.path);
    if (!digest) return std::unexpected(std::string(kMissing));
    // The digests are compared as text, so the manifest must use lower-case hex.
    if (digest->bytes != entry.bytes || digest->hex != entry.sha256) return std::unexpected(std::string(kDamaged));
  }
  return {};
}

bool inside(const std::filesystem::path& executable, const std::filesystem::path& build_tree) {
  // /proc/self/exe is already resolved; the build tree is the absolute folder CMake was given.
  const auto exe = executable.lexically_normal();
  auto tree = build_tree.lexically_normal();
  // An empty tree has no parts to differ and would otherwise match every executable.
  if (tree.empty() || !tree.is_absolute()) return false;
  // "/src/build/" ends in an empty part that no executable path would match; taking the parent
  // drops just that part.
  if (!tree.has_filename()) tree = tree.parent_path();
  // Whole parts are compared, so "/src/build2/x" is not inside "/src/build". The tree contains the
  // executable when all of the tree's parts were matched; passing both ends keeps a shorter
  // executable path in bounds.
  auto [mismatch, _] = std::mismatch(tree.begin(), tree.end(), exe.begin(), exe.end());
  return mismatch == tree.end();
}

}  // namespace shell::resources
