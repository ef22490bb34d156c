// What the tray menu shows of the speech settings: the language presets, the speech models (local
// first) with why one cannot be chosen, a sentence naming the languages the selected model
// transcribes, and which cloud providers have a key; and the dictation phase of the status row and
// the icon. Pure over the values handed in; any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/api/desktop_settings/setup.h"
#include "apps/desktop/tray/menu/facts.h"
#include "base/json/document.h"

namespace shell::tray {

struct Catalogue {
  std::vector<Choice> languages;
  std::string model_note;
  std::vector<Choice> engines;
  std::vector<Key> keys;
  friend bool operator==(const Catalogue&, const Catalogue&) = default;
};

// The menu's choices from the settings object's setup view, checked against the language catalogue.
Catalogue catalog(const desktop_settings::SetupView& view);
// The same from the settings object itself. Blocks on the key store: the blocking pool only.
Catalogue catalog(const desktop_settings::Setup& setup);

// "English", "Hebrew and mixed speech", "English, Hebrew and mixed speech"; empty for none.
std::string sentence(const std::vector<transcription::InputLanguage>& languages);

// The value's JSON text.
std::string name(transcription::ProviderId value);
std::string name(transcription::InputLanguage value);
std::string name(transcription::TextLanguage value);

// What the phase is decided from, each read on its own.
struct PhaseInputs {
  bool recording = false;                     // the capture service records
  bool pending = false;                       // a start is pending
  std::optional<base::json::Value> snapshot;  // the main page's last session snapshot
  std::optional<base::json::Value> dismissed; // the session the user dismissed in the panel
  // Whether the text of this session was pasted; asked only for a "transcribing" snapshot.
  std::function<bool(std::string_view session)> paste_sent;
};

struct PhaseResult {
  Phase phase = Phase::Starting;
  bool audio_saved = false;
  friend bool operator==(const PhaseResult&, const PhaseResult&) = default;
};

// The dictation phase as the tray sees it.
PhaseResult phase_of(const PhaseInputs& in);

}  // namespace shell::tray
