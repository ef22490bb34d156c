/*
 * Turns environment variables and a few file probes into a `Layout`. A configured value wins
 * unprobed, then comes what is found in the packaged resources folder, then a default or nothing.
 * The data folder is settled first because the state and models folders are derived from it, and
 * its absence is the only error. A variable set to empty text still counts as configured for the
 * paths.
 */
#include "apps/api/desktop_settings/layout.h"

#include <charconv>
#include <string_view>
#include <system_error>

#include "base/fs/entry.h"
#include "base/fs/status.h"

namespace desktop_settings {
namespace {

using std::filesystem::path;

// A probe that cannot tell counts as "not there": the layout reports no errors but the data folder.
bool has_type(const path& p, base::fs::FileType type) {
  // Two layers are unwrapped in order: whether the probe worked, then whether anything is there.
  // Only then may the type be looked at.
  auto status = base::fs::file_status_if_present(p);
  return status && *status && (*status)->type == type;
}

// An optional "+" then ASCII digits only, within 64 bits; 0 and everything else give the default.
Layout::Seconds parse_startup_timeout(const std::optional<std::string>& text) {
  const Layout::Seconds fallback{180};
  if (!text) return fallback;
  std::string_view digits = *text;
  // from_chars accepts no plus sign, so one is removed here. "++45" still starts with "+"
  // afterwards and gives the default, as does a lone "+", which leaves nothing.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return fallback;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check refuses trailing text: "45s" parses as 45 but stops before the "s". A number
  // over 64 bits is reported through `error`.
  if (error != std::errc() || end != digits.data() + digits.size() || value == 0) return fallback;
  return Layout::Seconds{value};
}

// The parent of the executable's folder, when it holds a regular file resources.json.
std::optional<path> resources_dir(const std::optional<path>& executable) {
  // For /opt/app/bin/program the folder is /opt/app/bin and the result /opt/app, if the marker is
  // there.
  if (!executable) return std::nullopt;
  path folder = executable->parent_path();
  // A program directly in "/" stops here; the parent of "/" is "/" itself, so the file system root
  // would be probed as an installation.
  if (folder.empty() || !folder.has_relative_path()) return std::nullopt;
  path resources = folder.parent_path();
  // A relative "bin/program" ends up with an empty parent, which would mean probing the current
  // directory.
  if (resources.empty()) return std::nullopt;
  if (!has_type(resources / "resources.json", base::fs::FileType::regular)) return std::nullopt;
  return resources;
}

}  // namespace

Layout::Probes Layout::Probes::of_this_process() {
  Probes probes;
  // If the link cannot be read, `executable` stays empty and `read` finds no packaged resources.
  if (auto target = base::fs::read_link("/proc/self/exe")) probes.executable = path(*target);
  return probes;
}

path sibling(const path& data_dir, const char* packaged, const char* nested) {
  // A trailing separator does not hide the last component.
  std::string text = data_dir.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // Only the comparison uses the trimmed text; the nested case appends to the folder as given. A
  // plain "Data" has an empty parent, so its sibling is the relative "State". "/x/Data/.." ends in
  // "..", not "Data", and is nested.
  path trimmed(text);
  if (trimmed.has_relative_path() && trimmed.filename() == "Data") return trimmed.parent_path() / packaged;
  return data_dir / nested;
}

std::expected<Layout, transcription::ApiError> Layout::read(const Lookup& env) {
  return read(env, Probes::of_this_process());
}

Layout::Seconds Layout::startup_timeout_of(const Lookup& env) {
  return parse_startup_timeout(env("QUILLO_LOCAL_STT_STARTUP_SECONDS"));
}

std::expected<Layout, transcription::ApiError> Layout::read(const Lookup& env, const Probes& probes) {
  Layout layout;
  // Presence is tested, not content: an empty QUILLO_DATA_DIR is taken and HOME is not consulted.
  if (auto dir = env("QUILLO_DATA_DIR"))
    layout.data_dir = *dir;
  else if (auto home = env("HOME"))
    layout.data_dir = path(*home) / "Library/Application Support" / "com.pellwick.dictate" / "Data";
  else
    return std::unexpected(transcription::failure(transcription::ErrorCode::storage_failed,
                                                  "Set QUILLO_DATA_DIR to a private writable data directory.",
                                                  transcription::Retry::no));

  auto resources = resources_dir(probes.executable);

  if (auto dir = env("QUILLO_RUNTIME_DIR"))
    layout.runtime_dir = path(*dir);
  else if (resources && has_type(*resources / "runtime" / "whisper", base::fs::FileType::directory))
    layout.runtime_dir = *resources / "runtime" / "whisper";

  if (auto program = env("QUILLO_LOCAL_STT_FFMPEG"))
    layout.ffmpeg_path = path(*program);
  else if (resources && has_type(*resources / "runtime" / "ffmpeg" / "ffmpeg.exe", base::fs::FileType::regular))
    layout.ffmpeg_path = *resources / "runtime" / "ffmpeg" / "ffmpeg.exe";
  else if (has_type(probes.system_ffmpeg, base::fs::FileType::regular))
    layout.ffmpeg_path = probes.system_ffmpeg;

  layout.startup_timeout = startup_timeout_of(env);
  // An unset variable compares unequal to "1". Any other value cannot undo what the resources
  // folder has established.
  layout.packaged = resources.has_value() || env("QUILLO_DESKTOP_IN_PROCESS") == "1";

  if (auto dir = env("QUILLO_STATE_DIR"))
    layout.state_dir = *dir;
  else
    layout.state_dir = sibling(layout.data_dir, "State", "state");
  if (auto dir = env("QUILLO_MODELS_DIR"))
    layout.models_dir = *dir;
  else
    layout.models_dir = sibling(layout.data_dir, "Models", "models");
  return layout;
}

}  // namespace desktop_settings
