#include "apps/desktop/system/options.h"

#include <cerrno>

#include "apps/desktop/storage/atomic_json.h"
#include "base/fs/entry.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/json/codec.h"
#include "base/log/log.h"

template <>
struct base::json::Record<shell::system::Settings> {
  using T = shell::system::Settings;
  static constexpr std::string_view name = "SystemSettings";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("launch_at_login", &T::launch_at_login, kDefaultWhenAbsent),
                                                 field("sounds", &T::sounds, kDefaultWhenAbsent),
                                                 field("duck_audio", &T::duck_audio, kDefaultWhenAbsent));
};

namespace shell::system {

std::string to_json(const Settings& s) { return base::json::to_text(s); }

std::expected<Settings, std::string> from_value(const base::json::Value& value) {
  auto read = base::json::from_value<Settings>(value);
  if (!read) return std::unexpected(read.error().describe());
  return *read;
}

std::expected<std::optional<Settings>, std::string> read(const std::filesystem::path& root) {
  auto text = base::fs::read_file(root / "State" / kSettingsFile);
  if (!text) {
    if (text.error().code == ENOENT) return std::nullopt;
    base::log::error("system settings: " + text.error().describe());
    return std::unexpected(std::string(kCannotRead));
  }
  auto stored = base::json::read<Settings>(*text);
  if (!stored) {
    base::log::error("system settings: " + stored.error().describe());
    return std::unexpected(std::string(kInvalid));
  }
  return *stored;
}

std::expected<void, std::string> write(const std::filesystem::path& root, const Settings& s, bool damaged) {
  const auto path = root / "State" / kSettingsFile;
  if (damaged && base::fs::file_status(path)) {
    auto aside = path;
    aside += kDamagedSuffix;
    if (auto moved = base::fs::rename_file(path, aside); !moved) {
      base::log::error("system settings: setting the damaged file aside: " + moved.error().describe());
      return std::unexpected(std::string(kCouldNotSave));
    }
  }
  if (!storage::atomic_json(path, to_json(s))) return std::unexpected(std::string(kCouldNotSave));
  return {};
}

}  // namespace shell::system
