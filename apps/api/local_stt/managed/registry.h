// The registry of verified weights files, `models.json` in the state folder: which catalogue
// models have a weights file whose size and SHA-256 were checked, and when. Loading forgives
// everything (a missing or damaged file is an empty registry); writing is atomic. Blocking on the
// file system; any thread, the caller serialising writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "apps/api/local_stt/catalog/model.h"
#include "base/fs/error.h"
#include "base/json/codec.h"

namespace local_stt::managed {

struct InstalledWeights {
  std::string file_name;  // the catalogue's file name when verified
  std::uint64_t bytes = 0;
  std::string sha256;
  std::uint64_t verified_at_ms = 0;
  std::string origin;  // "download" or "import"
  friend bool operator==(const InstalledWeights&, const InstalledWeights&) = default;
};

// Keyed by model id in byte order.
using Installed = std::map<std::string, InstalledWeights, std::less<>>;

struct Registry {
  std::uint32_t version = 1;  // required when read, its value not compared
  Installed models;
};

inline constexpr const char* kRegistryFile = "models.json";

// The entries of `models.json` still backed by their file: the id is in the catalogue, the file
// name and digest are the catalogue's, and the weights file is a regular file of the catalogue's
// and the entry's size. Anything unreadable or unparsable gives an empty registry; the file is
// never rewritten here and no file is hashed.
Installed load_registry(const std::filesystem::path& state_dir, const std::filesystem::path& models_dir,
                        const std::vector<catalog::ModelSpec>& catalog);

// The compact text of `models.json` for these entries.
std::string registry_text(const Installed& models);

// Makes the state folder private and replaces `models.json` atomically.
base::fs::Result<void> write_registry(const std::filesystem::path& state_dir, const Installed& models);

}  // namespace local_stt::managed

template <>
struct base::json::Record<local_stt::managed::InstalledWeights> {
  using T = local_stt::managed::InstalledWeights;
  static constexpr std::string_view name = "InstalledWeights";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(field("file_name", &T::file_name), field("bytes", &T::bytes), field("sha256", &T::sha256),
                      field("verified_at_ms", &T::verified_at_ms), field("origin", &T::origin));
};

template <>
struct base::json::Record<local_stt::managed::Registry> {
  using T = local_stt::managed::Registry;
  static constexpr std::string_view name = "Registry";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(field("version", &T::version), field("models", &T::models));
};
