/*
 * Runs menu ids against a fake Effects that logs its calls, then compares the whole log, so order
 * and absence are checked along with the calls themselves. A setup function can make one effect
 * fail or store a last dictation before the id runs. The two tests of saved settings keep the fake
 * itself, because they look at the values saved and not just at the log.
 */
#include "apps/desktop/tray/menu/run.h"

#include <gtest/gtest.h>

#include "apps/desktop/tray/menu/effects_fake.h"

namespace shell::tray {
namespace {

using Calls = std::vector<std::string>;

// Each call gets a fresh fake, so no log carries over. `setup` runs before the id does. The log is
// read as soon as run returns, so the expected lists rely on background work having finished by
// then.
Calls run_with(std::string_view id, const std::function<void(FakeEffects&)>& setup = nullptr) {
  auto fx = std::make_shared<FakeEffects>();
  if (setup) setup(*fx);
  run(id, fx);
  return fx->calls;
}

TEST(TrayMenuCommand, EveryIdClosesTheMenuFirstAndIgnoredOnesDoNothingMore) {
  // Known prefixes with a missing or unknown part are ignored like unknown words: "model:openai"
  // names no model, "mode:" no mode. An empty rest is not refused everywhere, though: "mic:" and
  // "lang:" reach their effects in the tests below.
  for (std::string_view id : {"model:openai", "mode:", "toggle:wifi", "nothing", "model:azure:x", ""})
    EXPECT_EQ(run_with(id), (Calls{"close"})) << id;
}

TEST(TrayMenuCommand, PlainEffects) {
  struct Case {
    std::string_view id;
    bool dictating;
    Calls want;
  };
  // The flag matters to "dictate" alone. "show-last" just reveals the window here because the fake
  // holds no last dictation. The overlay switch goes to the panel, the other switches to
  // toggle-system.
  const Case cases[] = {
      {"dictate", true, {"close", "dispatch stop"}},
      {"dictate", false, {"close", "dispatch start"}},
      {"cancel", false, {"close", "dispatch cancel"}},
      {"open", false, {"close", "reveal"}},
      {"restore-panel", false, {"close", "restore-panel"}},
      {"quit", false, {"close", "quit"}},
      {"data-folder", false, {"close", "data-folder"}},
      {"settings:engine", false, {"close", "reveal", "open-settings engine"}},
      {"show-last", false, {"close", "reveal"}},
      {"toggle:overlay", false, {"close", "toggle-panel"}},
      {"toggle:sounds", false, {"close", "toggle-system 1"}},
      {"toggle:startup", false, {"close", "toggle-system 3"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run_with(c.id, [&](FakeEffects& f) { f.is_dictating = c.dictating; }), c.want) << c.id;
}

TEST(TrayMenuCommand, FailuresBecomeDialogsUnderTheirTitles) {
  EXPECT_EQ(run_with("data-folder", [](FakeEffects& f) { f.folder = std::unexpected("No folder."); }),
            (Calls{"close", "data-folder", "complain Data folder: No folder."}));
  // The reveal is logged before the failed request, which the wording of the dialog depends on.
  EXPECT_EQ(run_with("settings:modes", [](FakeEffects& f) { f.emit_ok = false; }),
            (Calls{"close", "reveal", "open-settings modes",
                   "complain Settings: Pellwick Ziduvid could not open that settings section. The window is open; "
                   "choose the section from its sidebar."}));
  EXPECT_EQ(run_with("toggle:duck", [](FakeEffects& f) { f.system = std::unexpected("No ducking here."); }),
            (Calls{"close", "toggle-system 2", "complain Settings: No ducking here."}));
  // An empty device part selects the default microphone, and the dialog is raised from within the
  // background work.
  EXPECT_EQ(run_with("mic:", [](FakeEffects& f) { f.microphone = std::unexpected("Stop recording first."); }),
            (Calls{"close", "background", "microphone (default)", "complain Microphone: Stop recording first."}));
  EXPECT_EQ(run_with("mic:usb-2"), (Calls{"close", "background", "microphone usb-2"}));
}

TEST(TrayMenuCommand, CopiesTheLastDictation) {
  // The two texts differ, so the log shows which one was copied.
  const Last last{"job", "session-7", "as spoken", "as pasted", 5};
  // Before the first gathering found a last dictation.
  EXPECT_EQ(run_with("copy-raw"), (Calls{"close", "complain Transcript: " + std::string(kNotCurrent)}));
  EXPECT_EQ(run_with("copy-pasted", [&](FakeEffects& f) { f.stored_last = last; }),
            (Calls{"close", "background", "copy as pasted", "flash Pellwick Ziduvid \u2014 transcript copied"}));
  // A failed copy gives the dialog in place of the flash, never both.
  EXPECT_EQ(run_with("copy-raw", [&](FakeEffects& f) {
              f.stored_last = last;
              f.copy_ok = false;
            }),
            (Calls{"close", "background", "copy as spoken", "complain Transcript: " + std::string(kCopyFailed)}));
  // A failed emission is ignored.
  EXPECT_EQ(run_with("show-last", [&](FakeEffects& f) {
              f.stored_last = last;
              f.emit_ok = false;
            }),
            (Calls{"close", "reveal", "open-session session-7"}));
}

TEST(TrayMenuCommand, LanguageAndModelChangeTheSettings) {
  auto fx = std::make_shared<FakeEffects>();
  // The model name keeps its own colon: the provider is "local" and the rest, "a:b", is the model.
  run("model:local:a:b", fx);
  ASSERT_EQ(fx->saves.size(), 1u);
  EXPECT_EQ(fx->saves[0].transcription.selection, (transcription::ModelSelection{transcription::ProviderId::local, "a:b"}));

  // A new fake, so that the count of one save below belongs to the language change.
  fx = std::make_shared<FakeEffects>();
  run("lang:he", fx);
  ASSERT_EQ(fx->saves.size(), 1u);
  EXPECT_EQ(fx->saves[0].transcription.input_language, transcription::InputLanguage::he);

  // An empty or unknown preset still parses and is found wanting after the settings were read, so
  // the log has "settings" but no "save".
  EXPECT_EQ(run_with("lang:"), (Calls{"close", "background", "settings", "complain Settings: Unknown language preset."}));
  EXPECT_EQ(run_with("lang:fr"), (Calls{"close", "background", "settings", "complain Settings: Unknown language preset."}));
  // The reader's own error, "gone", is not shown; the fixed text replaces it. A failed save, in
  // the next check, shows its own message.
  EXPECT_EQ(run_with("lang:en", [](FakeEffects& f) { f.current = std::unexpected("gone"); }),
            (Calls{"close", "background", "settings", "complain Settings: Model setup unavailable."}));
  EXPECT_EQ(run_with("model:grok:x", [](FakeEffects& f) { f.saved = std::unexpected("Unknown model."); }),
            (Calls{"close", "background", "settings", "save", "complain Settings: Unknown model."}));
}

TEST(TrayMenuCommand, ModesAnnounceTheChangeOrSayWhyNot) {
  EXPECT_EQ(run_with("mode:email"), (Calls{"close", "background", "mode email", "modes-changed"}));
  // A failed activation leaves "modes-changed" out of the log.
  EXPECT_EQ(run_with("mode:email", [](FakeEffects& f) { f.mode = std::unexpected("Mode not found."); }),
            (Calls{"close", "background", "mode email", "complain Mode: Mode not found."}));
}

TEST(TrayMenuCommand, KeysReachOnlyWhatTheKeyStoreAccepts) {
  EXPECT_EQ(run_with("key-set:openai"), (Calls{"close", "background", "prompt-key openai"}));
  // Removing a key runs without the background step that prompting for one takes.
  EXPECT_EQ(run_with("key-clear:grok", [](FakeEffects& f) { f.key = std::unexpected("Keychain unavailable."); }),
            (Calls{"close", "remove-key grok", "complain API key: Keychain unavailable."}));
  // An id the key store refuses (the signed-in account's session, say) is ignored: no dialog.
  EXPECT_EQ(run_with("key-clear:google-session", [](FakeEffects& f) { f.key = std::unexpected(std::nullopt); }),
            (Calls{"close", "remove-key google-session"}));
}

}  // namespace
}  // namespace shell::tray
