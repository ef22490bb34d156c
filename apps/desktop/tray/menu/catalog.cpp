/*
 * Builds the tray menu's rows from a setup view and, separately, reduces a session snapshot and a
 * few live flags to one phase. Whether a row can be chosen is found by copying the current
 * transcription options, changing just what that row would change, and validating the result
 * against the language rules. The settings themselves are never modified, and the phase logic
 * shares no state with the menu rows.
 */
#include "apps/desktop/tray/menu/catalog.h"

#include <fmt/format.h>

#include "apps/api/language/catalog.h"
#include "base/json/codec.h"

namespace shell::tray {
namespace {

using transcription::InputLanguage;
using transcription::ProviderId;

std::string display_name(ProviderId p) {
  switch (p) {
    case ProviderId::openai: return "OpenAI";
    case ProviderId::gemini: return "Gemini";
    case ProviderId::grok: return "Grok";
    case ProviderId::openrouter: return "OpenRouter";
    // Catches every provider not named above, ProviderId::local included.
    default: return "Cloud";
  }
}

std::string word(InputLanguage l) {
  switch (l) {
    case InputLanguage::mixed: return "mixed speech";
    case InputLanguage::he: return "Hebrew";
    // A language added to the enum reads as "English" here until it gets its own case.
    default: return "English";
  }
}

bool passes(const transcription::TranscriptionOptions& options) {
  return language::validate_capabilities(options).has_value();
}

// The first catalogue entry with this selection decides; a selection the catalogue does not list
// gives an empty list.
std::vector<InputLanguage> supported(const language::Catalog& cat, const transcription::ModelSelection& selection) {
  for (const auto& m : cat.models)
    if (m.selection == selection) return m.input_languages;
  return {};
}

// Whether `selection` works with the settings' languages; otherwise "{} only" names the ones it does.
std::pair<bool, std::string> fit(const language::Catalog& cat, const transcription::Settings& settings,
                                 transcription::ModelSelection selection) {
  // Works on a copy in which only the model changes, so the check runs with the user's present
  // languages.
  auto options = settings.transcription;
  options.selection = selection;
  if (passes(options)) return {true, ""};
  return {false, fmt::format("{} only", sentence(supported(cat, selection)))};
}

bool stored(desktop_settings::credentials::CredentialStatus status) {
  using desktop_settings::credentials::CredentialStatus;
  // A key supplied through the environment counts just like one in the protected store.
  return status == CredentialStatus::protected_store || status == CredentialStatus::environment;
}

}  // namespace

std::string name(ProviderId value) { return std::string(base::json::enum_text(value)); }
std::string name(InputLanguage value) { return std::string(base::json::enum_text(value)); }
std::string name(transcription::TextLanguage value) { return std::string(base::json::enum_text(value)); }

std::string sentence(const std::vector<InputLanguage>& languages) {
  // Must come first, since back() on an empty vector is undefined.
  if (languages.empty()) return {};
  std::string head;
  // Joins all but the last language, so three of them give "English, Hebrew" here and the last
  // follows after "and". Comparing i + 1 avoids subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < languages.size(); ++i) head += (i ? ", " : "") + word(languages[i]);
  if (languages.size() == 1) return word(languages[0]);
  return fmt::format("{} and {}", head, word(languages.back()));
}

Catalogue catalog(const desktop_settings::SetupView& view) {
  namespace weights = local_stt::managed::weights;
  const auto cat = language::catalog();
  const auto& settings = view.settings;
  Catalogue out;

  for (const auto& preset : cat.presets) {
    // Each preset is tried with the currently selected model. One that fails is still listed, only
    // marked unavailable, and a preset is selected only when both its input and output language
    // match the settings.
    auto options = settings.transcription;
    options.input_language = preset.input_language;
    options.output_language = preset.output_language;
    out.languages.push_back(Choice{
        .id = name(preset.id),
        .label = preset.label,
        .summary = preset.label,
        .detail = "",
        .selected = preset.input_language == settings.transcription.input_language &&
                    preset.output_language == settings.transcription.output_language,
        .available = passes(options),
    });
  }

  const auto& selection = settings.transcription.selection;
  // The note stays empty when the selected model is not in the catalogue.
  if (auto langs = supported(cat, selection); !langs.empty())
    out.model_note = fmt::format("{} transcribes {}.", selection.model, sentence(langs));

  for (const auto& model : view.models) {
    Choice c{.id = "local:" + model.id, .label = model.display_name, .summary = model.display_name,
             .detail = "",
             .selected = model.selected};
    // Only an installed model is checked against the languages and has its availability set; in
    // the other states the detail tells how far the download has got. The cast below hands
    // std::visit the underlying variant type.
    std::visit(
        [&](const auto& state) {
          using S = std::decay_t<decltype(state)>;
          if constexpr (std::is_same_v<S, weights::Installed>) {
            auto [works, why] = fit(cat, settings, {ProviderId::local, model.id});
            c.available = works;
            // Empty when the model works, so a usable row shows no detail.
            c.detail = why;
          } else if constexpr (std::is_same_v<S, weights::NotInstalled>) {
            c.detail = "Not downloaded";
          } else if constexpr (std::is_same_v<S, weights::Downloading>) {
            c.detail = "Downloading";
          } else if constexpr (std::is_same_v<S, weights::Verifying>) {
            c.detail = "Verifying";
          } else {
            // Takes every remaining alternative, so a newly added state would also show this text
            // unless it gets a branch above.
            c.detail = "Download failed";
          }
        },
        static_cast<const local_stt::managed::WeightsState::variant&>(model.weights));
    out.engines.push_back(std::move(c));
  }

  for (const auto& cloud : view.cloud) {
    for (const auto& model : cloud.models) {
      Choice c{.id = fmt::format("{}:{}", name(cloud.provider), model),
               .label = fmt::format("{} \u00b7 {}", display_name(cloud.provider), model),
               .summary = model,
               .detail = "",
               .selected = cloud.selected && model == selection.model};
      // The key is checked before the languages, so a model that fails on both counts shows "Needs
      // a key".
      if (!stored(cloud.credential)) {
        c.detail = "Needs a key";
      } else {
        auto [works, why] = fit(cat, settings, {cloud.provider, model});
        c.available = works;
        c.detail = why;
      }
      out.engines.push_back(std::move(c));
    }
  }

  // A pass of its own, so a provider gets one key row however many models it lists, even none.
  for (const auto& cloud : view.cloud)
    out.keys.push_back(Key{name(cloud.provider), display_name(cloud.provider), stored(cloud.credential)});
  return out;
}

Catalogue catalog(const desktop_settings::Setup& setup) {
  // Nothing the menu reads depends on whether a provider's key was verified.
  return catalog(setup.view([](transcription::ProviderId) { return false; }));
}

PhaseResult phase_of(const PhaseInputs& in) {
  // Before the first snapshot a pending start makes no difference: only recording moves the phase
  // off Starting.
  if (!in.snapshot) return {in.recording ? Phase::Recording : Phase::Starting, false};
  const auto& snap = *in.snapshot;
  const bool object = snap.is_object();
  // Points into the caller's snapshot and is null when the snapshot is not an object or lacks the
  // field; both cases are handled below.
  const base::json::Value* state = object && snap.contains("state") ? &snap["state"] : nullptr;
  const base::json::Value* saved = object && snap.contains("audio_saved") ? &snap["audio_saved"] : nullptr;
  // Anything but a boolean true counts as not saved.
  const bool audio_saved = saved && saved->is_boolean() && saved->get<bool>();
  // Without a readable state the live flags decide alone, recording before pending.
  if (!state || !state->is_string()) {
    const Phase p = in.recording ? Phase::Recording : in.pending ? Phase::Opening : Phase::Ready;
    return {p, audio_saved};
  }
  const auto& text = state->get_ref<const std::string&>();
  const base::json::Value session = object && snap.contains("session_id") ? snap["session_id"] : base::json::Value();
  // Stays Ready for any state text not matched below.
  Phase p = Phase::Ready;
  // The order of these tests is the priority. Live recording beats whatever the snapshot says, and
  // a pending start beats an old "error", so a new attempt hides the last failure.
  if (in.recording || text == "capturing") {
    p = Phase::Recording;
  } else if (text == "requesting" || in.pending) {
    p = Phase::Opening;
  } else if (text == "error") {
    // Dismissal holds for one session only: if another session fails, its id differs and Failed
    // shows again.
    p = in.dismissed && *in.dismissed == session ? Phase::Ready : Phase::Failed;
  } else if (text == "transcribing") {
    // The callback may be unset and the id may not be a string; either way the text counts as not
    // pasted and the phase is Working.
    const bool sent = session.is_string() && in.paste_sent && in.paste_sent(session.get_ref<const std::string&>());
    p = sent ? Phase::Ready : Phase::Working;
  } else if (text == "saving" || text == "queued") {
    p = Phase::Working;
  }
  return {p, audio_saved};
}

}  // namespace shell::tray
