/*
 * Turns an id sent by the menu page into one call, or a short series of calls, on Effects. run
 * parses the id into a command and visits it with Effect, which has one overload per command type.
 * Language and model choices share change_settings, which reads, edits and saves the settings.
 * Work handed to the background carries its own reference to Effects and copies of the values it
 * needs.
 */
#include "apps/desktop/tray/menu/run.h"

#include <memory>

#include "apps/api/language/catalog.h"
#include "apps/desktop/tray/menu/catalog.h"

namespace shell::tray {
namespace {

using namespace command;

// The settings with one change, saved; each failure as its dialog under "Settings".
void change_settings(Effects& fx, const std::function<bool(transcription::Settings&)>& change) {
  // `change` edits the copy read here. When it returns false nothing is saved and no dialog is
  // added, so it must have reported the reason itself.
  auto settings = fx.settings();
  if (!settings) {
    fx.complain(std::string(kSettingsTitle), std::string(kSetupUnavailable));
    return;
  }
  if (!change(*settings)) return;
  if (auto saved = fx.save_settings(std::move(*settings)); !saved) fx.complain(std::string(kSettingsTitle), saved.error());
}

// Three outcomes: success is silent, an error with a message gets a dialog, and an error holding
// no message is a refusal and stays silent.
void key_result(Effects& fx, const KeyResult& result) {
  // A refused provider id is an ignored one: the page cannot name another keychain item.
  if (!result && result.error()) fx.complain(std::string(kApiKeyTitle), *result.error());
}

// std::visit needs a match for every command type, so a new command must get an overload here
// before run compiles.
struct Effect {
  std::shared_ptr<Effects> fx;

  // Start and stop share one id; the state is asked for now, not taken from the label the menu was
  // drawn with.
  void operator()(const Dictate&) const { fx->dispatch(fx->dictating() ? "stop" : "start"); }
  void operator()(const Cancel&) const { fx->dispatch("cancel"); }
  void operator()(const CopyPasted&) const { copy(true); }
  void operator()(const CopyRaw&) const { copy(false); }
  void operator()(const ShowLast&) const {
    // The window comes up even when there is no last dictation to open.
    fx->reveal();
    if (auto last = fx->last()) (void)fx->open_session(last->session_id);
  }
  void operator()(const RestorePanel&) const { fx->restore_panel(); }
  void operator()(const Open&) const { fx->reveal(); }
  void operator()(const DataFolder&) const {
    if (auto shown = fx->show_data_folder(); !shown) fx->complain(std::string(kDataFolderTitle), shown.error());
  }
  void operator()(const Quit&) const { fx->quit(); }
  void operator()(const Microphone& m) const {
    // `fx = fx` copies the shared pointer. Capturing `this` instead would leave the work pointing
    // at the temporary Effect made in run, which may be gone by then.
    fx->background([fx = fx, device = m.device] {
      if (auto chosen = fx->select_microphone(device); !chosen) fx->complain(std::string(kMicrophoneTitle), chosen.error());
    });
  }
  void operator()(const Language& l) const {
    fx->background([fx = fx, preset = l.preset] {
      change_settings(*fx, [&](transcription::Settings& s) {
        // Input and output language change together, from the matching preset. With no match, as
        // for "lang:fr", the loop ends, the dialog is shown and false prevents the save.
        for (const auto& p : language::catalog().presets) {
          if (name(p.id) != preset) continue;
          s.transcription.input_language = p.input_language;
          s.transcription.output_language = p.output_language;
          return true;
        }
        fx->complain(std::string(kSettingsTitle), std::string(kUnknownPreset));
        return false;
      });
    });
  }
  void operator()(const Model& m) const {
    fx->background([fx = fx, selection = m.selection] {
      // Whether the model exists is the save's to say.
      change_settings(*fx, [&](transcription::Settings& s) {
        s.transcription.selection = selection;
        return true;
      });
    });
  }
  void operator()(const KeySet& k) const {
    fx->background([fx = fx, provider = k.provider] { key_result(*fx, fx->prompt_key(provider)); });
  }
  void operator()(const KeyClear& k) const { key_result(*fx, fx->remove_key(k.provider)); }
  void operator()(const Settings& s) const {
    // Reveal comes first because the failure text tells the user that the window is open.
    fx->reveal();
    if (!fx->open_settings(s.section)) fx->complain(std::string(kSettingsTitle), std::string(kSectionNotOpened));
  }
  void operator()(const Toggle& t) const {
    auto done = t.which == Switch::overlay ? fx->toggle_panel() : fx->toggle_system(t.which);
    if (!done) fx->complain(std::string(kSettingsTitle), done.error());
  }
  void operator()(const ActivateMode& m) const {
    fx->background([fx = fx, id = m.id] {
      // The change is announced after success alone; a failed activation returns before
      // modes_changed.
      if (auto done = fx->activate_mode(id); !done) {
        fx->complain(std::string(kModeTitle), done.error());
        return;
      }
      (void)fx->modes_changed();
    });
  }

  void copy(bool pasted) const {
    // The text is picked before the background work starts, so a dictation finishing meanwhile
    // cannot replace what was asked for.
    auto last = fx->last();
    if (!last) {
      fx->complain(std::string(kTranscriptTitle), std::string(kNotCurrent));
      return;
    }
    fx->background([fx = fx, text = pasted ? last->pasted : last->raw] {
      if (fx->copy(text)) fx->flash(std::string(kCopied));
      else fx->complain(std::string(kTranscriptTitle), std::string(kCopyFailed));
    });
  }
};

}  // namespace

void run(std::string_view id, const std::shared_ptr<Effects>& fx) {
  fx->close_menu();
  auto parsed = parse(id);
  if (!parsed) return;
  std::visit(Effect{fx}, *parsed);
}

}  // namespace shell::tray
