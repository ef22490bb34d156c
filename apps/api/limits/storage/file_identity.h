// Which file a directory entry links to: two entries with equal identities are hard links to one
// file, so their bytes count once.
#pragma once

#include <cstdint>
#include <functional>

namespace limits::storage::file_identity {

struct Identity {
  std::uint64_t device = 0;
  unsigned __int128 inode = 0;

  friend bool operator==(const Identity&, const Identity&) = default;
};

struct Hash {
  std::size_t operator()(const Identity& id) const noexcept {
    auto mix = [](std::size_t h, std::uint64_t v) { return h ^ (std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); };
    std::size_t h = mix(0, id.device);
    h = mix(h, static_cast<std::uint64_t>(id.inode >> 64));
    return mix(h, static_cast<std::uint64_t>(id.inode));
  }
};

}  // namespace limits::storage::file_identity
