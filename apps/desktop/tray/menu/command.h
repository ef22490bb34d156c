// The ids the tray menu sends back, parsed: a plain id is matched whole, a prefixed one is split at
// its first ":". Any id that does not parse is ignored by the caller. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "apps/api/transcription/request.h"

namespace shell::tray::command {

struct Dictate {};
struct Cancel {};
struct CopyPasted {};
struct CopyRaw {};
struct ShowLast {};
struct RestorePanel {};
struct Open {};
struct DataFolder {};
struct Quit {};
struct Microphone {
  std::optional<std::string> device;  // none: the system default
};
struct Language {
  std::string preset;
};
struct Model {
  transcription::ModelSelection selection;
};
struct KeySet {
  std::string provider;
};
struct KeyClear {
  std::string provider;
};
struct Settings {
  std::string section;
};
enum class Switch { overlay, sounds, duck, startup };
struct Toggle {
  Switch which = Switch::overlay;
};
struct ActivateMode {
  std::string id;
};

using Command = std::variant<Dictate, Cancel, CopyPasted, CopyRaw, ShowLast, RestorePanel, Open, DataFolder, Quit,
                             Microphone, Language, Model, KeySet, KeyClear, Settings, Toggle, ActivateMode>;

// The command for `id`, or none for an id that is ignored.
std::optional<Command> parse(std::string_view id);

}  // namespace shell::tray::command
