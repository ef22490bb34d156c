/*
 * Turns a menu id into a typed command or nothing. Ids without a colon are compared whole;
 * otherwise the text before the first colon picks the command and the remainder becomes its
 * argument. Model ids are split once more, with the provider looked up in a fixed table.
 */
#include "apps/desktop/tray/menu/command.h"

#include <array>

namespace shell::tray::command {
namespace {

// The match is exact and case-sensitive; an unknown name gives none, which makes parse() reject
// the whole id.
std::optional<transcription::ProviderId> provider(std::string_view text) {
  using transcription::ProviderId;
  constexpr std::array<std::pair<std::string_view, ProviderId>, 5> kNames = {{{"openai", ProviderId::openai},
                                                                               {"gemini", ProviderId::gemini},
                                                                               {"grok", ProviderId::grok},
                                                                               {"local", ProviderId::local},
                                                                               {"openrouter", ProviderId::openrouter}}};
  for (const auto& [name, id] : kNames)
    if (name == text) return id;
  return std::nullopt;
}

}  // namespace

std::optional<Command> parse(std::string_view id) {
  const auto colon = id.find(':');
  if (colon == std::string_view::npos) {
    if (id == "dictate") return Dictate{};
    if (id == "cancel") return Cancel{};
    if (id == "copy-pasted") return CopyPasted{};
    if (id == "copy-raw") return CopyRaw{};
    if (id == "show-last") return ShowLast{};
    if (id == "restore-panel") return RestorePanel{};
    if (id == "open") return Open{};
    if (id == "data-folder") return DataFolder{};
    if (id == "quit") return Quit{};
    return std::nullopt;
  }
  const auto head = id.substr(0, colon);
  // Copied into a string because most commands keep it, while `id` is only a view of the caller's
  // text.
  const std::string rest(id.substr(colon + 1));
  // An empty remainder is meaningful here: "mic:" selects the system default.
  if (head == "mic") return Microphone{rest.empty() ? std::nullopt : std::optional(rest)};
  if (head == "lang") return Language{rest};
  if (head == "key-set") return KeySet{rest};
  if (head == "key-clear") return KeyClear{rest};
  if (head == "settings") return Settings{rest};
  if (head == "mode") {
    if (rest.empty()) return std::nullopt;
    return ActivateMode{rest};
  }
  if (head == "toggle") {
    if (rest == "overlay") return Toggle{Switch::overlay};
    if (rest == "sounds") return Toggle{Switch::sounds};
    if (rest == "duck") return Toggle{Switch::duck};
    if (rest == "startup") return Toggle{Switch::startup};
    return std::nullopt;
  }
  if (head == "model") {
    // Only the first colon of the remainder separates, so a model name may hold colons:
    // "model:local:a:b" leaves "local:a:b", giving the provider local and the model "a:b".
    const auto second = rest.find(':');
    if (second == std::string::npos) return std::nullopt;
    const auto p = provider(std::string_view(rest).substr(0, second));
    if (!p) return std::nullopt;
    return Model{{*p, rest.substr(second + 1)}};
  }
  return std::nullopt;
}

}  // namespace shell::tray::command
