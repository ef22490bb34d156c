/*
 * Builds Facts records, passes them to plan and reads the rows back by position, label or id.
 * ready() supplies a sparse record, and a test sets the facts it is about on top of it. One test
 * flattens a full menu to JSON lines and compares them with a stored text; the last one builds
 * entries by hand to check rows() alone. find and sub hand out pointers and references into the
 * vector they were given, so they hold until that vector is reassigned.
 */
#include "apps/desktop/tray/menu/plan.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/fs/read.h"

namespace shell::tray {
namespace {

// A ready page with the panel on and both shortcuts set. Devices, languages, engines, modes, keys
// and the last dictation are left unset, so tests of the empty menu use it unchanged.
Facts ready() {
  Facts f;
  f.phase = Phase::Ready;
  f.page_ready = true;
  f.panel_on = true;
  f.dictate_keys = "Ctrl+Shift+F9";
  f.cancel_keys = "Ctrl+Shift+F10";
  return f;
}

// The rows of the top level, by label, and the submenu labelled `label`.
const Entry* find(const std::vector<Entry>& rows, std::string_view label) {
  // The first match wins, so a label has to be unique within the level searched. Submenus are not
  // entered.
  for (const auto& r : rows)
    if (r.label == label) return &r;
  return nullptr;
}
const std::vector<Entry>& sub(const std::vector<Entry>& rows, std::string_view label) {
  const Entry* e = find(rows, label);
  EXPECT_NE(e, nullptr) << label;
  return std::get<kind::Submenu>(e->kind).rows;
}
// Looks at this one level; to check an id inside a submenu, pass the result of sub().
bool has_id(const std::vector<Entry>& rows, std::string_view id) {
  for (const auto& r : rows)
    if (r.id == id) return true;
  return false;
}

// One whole menu as the page receives it, every kind of row and submenu in it, one row a line with
// its submenu's rows indented below it. The rules of each row are held by the tests after this one;
// the golden shows what a change does to the menu as a whole. Edit it by hand with the change.
Facts recording_on_a_missing_microphone() {
  Facts f = ready();
  f.phase = Phase::Recording;
  f.recording = true;
  f.busy = f.active = true;
  // A fixed start time keeps the golden text the same from run to run.
  f.recording_since_ms = 1765843200000;
  // The chosen microphone is the one marked unavailable, so the golden covers a choice that is
  // still listed though the device is missing.
  f.devices = {{"System default", std::nullopt, false}, {"USB microphone", "usb-1", false},
               {"studio-mic (unavailable)", "studio-mic", true}};
  f.languages = {{"en", "English", "English", "", false, true}, {"he", "עברית · Hebrew", "עברית · Hebrew", "", true, true}};
  f.engines = {{"local:whisper-base", "Whisper Base", "Whisper Base", "", true, true},
               {"openai:whisper-1", "OpenAI · whisper-1", "whisper-1", "Needs a key", false, false}};
  f.keys = {{"openai", "OpenAI", false}, {"gemini", "Gemini", true}};
  f.model_note = "whisper-base transcribes English, Hebrew and mixed speech.";
  f.modes = {{"plain", "Plain", "", true, true}, {"email", "Email", "Ctrl+Alt+E", false, true},
             {"polish", "Polish", "Ctrl+Alt+P", false, false}};
  return f;
}

// Writes the rows depth first, two spaces per level, so a submenu's rows follow their parent
// directly. A row at depth 1 starts with two spaces.
void outline(const base::json::Value& rows, std::size_t depth, std::string& out) {
  for (const auto& row : rows) {
    // The copy is what loses its "rows" member; `row` keeps it for the recursion below. Without
    // the erase, each submenu's rows would appear twice, once inside the parent's line and once
    // indented.
    base::json::Value own = row;
    own.erase("rows");
    out += std::string(depth * 2, ' ') + own.dump() + "\n";
    if (row.contains("rows")) outline(row["rows"], depth + 1, out);
  }
}

TEST(TrayPlan, MatchesTheGoldenMenu) {
  const char* source = std::getenv("PZ_SOURCE_DIR");
  // Fatal, because building a path from a null pointer below would be undefined.
  ASSERT_NE(source, nullptr) << "PZ_SOURCE_DIR names the source tree";
  std::string text;
  outline(rows(plan(recording_on_a_missing_microphone())), 0, text);
  const auto golden = base::fs::read_file(std::filesystem::path(source) / "apps/desktop/tray/menu/testdata/plan-recording.txt");
  // Also fatal: the next line dereferences the result.
  ASSERT_TRUE(golden.has_value());
  EXPECT_EQ(text, *golden);
}

TEST(TrayPlan, DictationRowsFollowThePage) {
  Facts f = ready();
  // With the page not ready the dictate row stays in place but is disabled, so its position,
  // label, icon and shortcut can still be checked.
  f.page_ready = false;
  auto rows = plan(f);
  EXPECT_EQ(rows[1].id, "dictate");
  EXPECT_FALSE(rows[1].enabled);
  EXPECT_EQ(rows[1].label, "Start dictation");
  EXPECT_EQ(rows[1].icon, "mic");
  EXPECT_TRUE(rows[1].keys);
  EXPECT_FALSE(has_id(rows, "cancel"));

  // The same row now stops the dictation, and a cancel row follows it. Clearing the shortcut also
  // clears `keys`, since there is nothing to draw as key caps.
  f.busy = f.active = true;
  f.dictate_keys.clear();
  rows = plan(f);
  EXPECT_EQ(rows[1].label, "Stop and paste");
  EXPECT_EQ(rows[1].icon, "stop");
  EXPECT_FALSE(rows[1].keys);
  EXPECT_EQ(rows[2].id, "cancel");
  EXPECT_EQ(rows[2].detail, "Ctrl+Shift+F10");
}

TEST(TrayPlan, LastDictationPreviewAndCopyRows) {
  struct Case {
    std::string pasted, raw, preview;
    bool copy_raw;
  };
  const std::string s52(52, 'a');
  // The first two rows sit on either side of the limit: 52 characters are shown whole, 53 are cut
  // to 52 plus an ellipsis. In the third, character 52 is the blank, so 51 letters remain. In the
  // fourth the preview collapses the whitespace, yet the raw row appears because the uncollapsed
  // texts differ. The last shows that an empty dictation still gets its quotes and copy row.
  const Case cases[] = {
      {s52, s52, "\u201c" + s52 + "\u201d", false},
      {s52 + "b", s52, "\u201c" + s52 + "\u2026\u201d", true},
      // The cut keeps 52 characters and trims the blank it ends on.
      {std::string(51, 'a') + " tail", "x", "\u201c" + std::string(51, 'a') + "\u2026\u201d", true},
      {"  many\n\nspaces\there ", "many spaces here", "\u201cmany spaces here\u201d", true},
      {std::string(), "", "\u201c\u201d", false},
  };
  for (const auto& c : cases) {
    Facts f = ready();
    // Last takes the raw text before the pasted one, the reverse of the order in Case.
    f.last = Last{"j", "s", c.raw, c.pasted, 7};
    const auto rows = plan(f);
    EXPECT_EQ(rows[3].label, "Last dictation");
    EXPECT_EQ(std::get<kind::Heading>(rows[3].kind).at_ms, 7u);
    EXPECT_EQ(rows[4].label, c.preview) << c.pasted;
    EXPECT_EQ(has_id(rows, "copy-raw"), c.copy_raw) << c.pasted;
    EXPECT_TRUE(has_id(rows, "copy-pasted"));
    EXPECT_TRUE(has_id(rows, "show-last"));
  }
  // Characters, not bytes: 53 Hebrew letters are cut after 52.
  std::string hebrew;
  // Each letter is two bytes in UTF-8, so the expected cut is at byte 104. Counting bytes would
  // have cut after 26 letters.
  for (int i = 0; i < 53; ++i) hebrew += "ש";
  Facts f = ready();
  f.last = Last{"j", "s", "x", hebrew, 7};
  EXPECT_EQ(plan(f)[4].label, "\u201c" + hebrew.substr(0, 52 * 2) + "\u2026\u201d");

  // With no dictation the heading keeps its place but has no time, and a note stands where the
  // preview would be.
  const auto none = plan(ready());
  EXPECT_EQ(none[4].label, "Nothing dictated yet");
  EXPECT_EQ(std::get<kind::Heading>(none[3].kind).at_ms, std::nullopt);
  EXPECT_FALSE(has_id(none, "copy-pasted"));
}

TEST(TrayPlan, StatusRowByPhase) {
  struct Case {
    Phase phase;
    bool audio_saved;
    std::string label, detail, tone;
  };
  // Ready and Working name the model, language and mode; Opening and Recording name the microphone
  // and mode. Failed is listed twice because its detail depends on whether the audio was saved.
  const Case cases[] = {
      {Phase::Starting, false, "Pellwick Ziduvid is starting", "Getting ready", "starting"},
      {Phase::Ready, false, "Ready to dictate", "tiny · English · Plain", "ready"},
      {Phase::Opening, false, "Opening the microphone", "Default microphone · Plain", "recording"},
      {Phase::Recording, false, "Recording", "Default microphone · Plain", "recording"},
      {Phase::Working, false, "Transcribing", "tiny · English · Plain", "working"},
      {Phase::Failed, true, "The last dictation failed", "Your audio is saved. Open to retry.", "failed"},
      {Phase::Failed, false, "The last dictation failed", "Open for details.", "failed"},
  };
  for (const auto& c : cases) {
    Facts f = ready();
    f.phase = c.phase;
    f.audio_saved = c.audio_saved;
    // Set for every phase, so the since_ms check below proves that the other phases leave it out.
    f.recording_since_ms = 99;
    f.devices = {{"System default", std::nullopt, true}};
    // The detail uses the third field, "tiny", not the second, "Tiny".
    f.engines = {{"local:tiny", "Tiny", "tiny", "", true, true}};
    f.languages = {{"en", "English", "English", "", true, true}};
    f.modes = {{"plain", "Plain", "", true, true}};
    const auto status = plan(f)[0];
    EXPECT_EQ(status.id, "open");
    EXPECT_EQ(status.label, c.label);
    EXPECT_EQ(status.detail, c.detail);
    const auto& k = std::get<kind::Status>(status.kind);
    EXPECT_EQ(k.tone, c.tone);
    EXPECT_EQ(k.since_ms, c.phase == Phase::Recording ? std::optional<std::uint64_t>(99) : std::nullopt);
  }
  // A recording without a start time serializes since_ms as null.
  Facts f = ready();
  f.phase = Phase::Recording;
  EXPECT_TRUE(rows(plan(f))[0]["since_ms"].is_null());
}

TEST(TrayPlan, StatusRowJoinsTheNonEmptyLeadingTexts) {
  // An empty text is dropped along with its separator, and a count larger than the list, as in the
  // last line, takes what there is.
  EXPECT_EQ(status_row({"a", "", "c"}, 3), "a · c");
  EXPECT_EQ(status_row({"a", "b", "c"}, 2), "a · b");
  EXPECT_EQ(status_row({"", "", ""}, 3), "");
  EXPECT_EQ(status_row({"a"}, 3), "a");
}

TEST(TrayPlan, SubmenusFromTheirFacts) {
  Facts f = ready();
  auto rows = plan(f);
  // Nothing read yet: a waiting note, then the settings row.
  const auto& mics = sub(rows, "Microphone");
  // Fatal, so that the indexing below cannot run past the end.
  ASSERT_EQ(mics.size(), 3u);
  EXPECT_EQ(mics[0].label, "Reading microphones\u2026");
  EXPECT_EQ(mics[2].id, "settings:microphone");
  EXPECT_EQ(sub(rows, "Language")[0].label, "Language settings unavailable");
  EXPECT_EQ(sub(rows, "Speech model")[0].label, "Model setup unavailable");
  // No modes: no Mode submenu, a divider straight after Speech model.
  EXPECT_EQ(find(rows, "Mode"), nullptr);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].label == "Speech model") {
      EXPECT_TRUE(std::holds_alternative<kind::Divider>(rows[i + 1].kind));
    }
  }

  // A microphone list that failed shows its reason; while recording every choice is disabled.
  f.microphone_error = "No microphone access.";
  f.recording = true;
  f.devices = {{"System default", std::nullopt, true}, {"USB", "usb", false}};
  // This frees the rows `mics` referred to, so the submenu is looked up again, as after each later
  // reassignment.
  rows = plan(f);
  EXPECT_EQ(find(rows, "Microphone")->detail, "In use");
  const auto& busy = sub(rows, "Microphone");
  EXPECT_EQ(busy[0].label, "No microphone access.");
  // The default microphone has no device id, so nothing follows the colon. The error note at index
  // 0 moves it to index 1.
  EXPECT_EQ(busy[1].id, "mic:");
  EXPECT_FALSE(busy[1].enabled);
  EXPECT_FALSE(busy[3].enabled);
  EXPECT_TRUE(has_id(busy, "settings:microphone"));
  EXPECT_NE(find(busy, "Stop recording to change the microphone"), nullptr);

  // An active mode whose text model is missing stays enabled and says what it needs.
  f.modes = {{"polish", "Polish", "Ctrl+P", true, false}, {"mail", "Mail", "Ctrl+M", false, false}};
  rows = plan(f);
  const auto& modes = sub(rows, "Mode");
  // Both modes lack their text model, but just the inactive one is disabled. The need replaces the
  // shortcut in `detail`, which is why `keys` is false.
  EXPECT_TRUE(modes[0].enabled);
  EXPECT_EQ(modes[0].detail, "Needs a text model");
  EXPECT_FALSE(modes[0].keys);
  EXPECT_FALSE(modes[1].enabled);
  EXPECT_EQ(find(rows, "Mode")->detail, "Polish");

  // API keys: every provider can be set, only stored ones removed.
  f.keys = {{"openai", "OpenAI", true}, {"grok", "Grok", false}};
  f.engines = {{"openai:whisper-1", "OpenAI · whisper-1", "whisper-1", "", true, true}};
  rows = plan(f);
  const auto& keys = sub(sub(rows, "Speech model"), "API keys");
  // Two providers give two set rows, and the one stored key adds a remove row after them: three in
  // all.
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].label, "Set OpenAI key\u2026");
  EXPECT_EQ(keys[1].id, "key-set:grok");
  EXPECT_EQ(keys[2].id, "key-clear:openai");
  EXPECT_EQ(keys[2].label, "Remove OpenAI key");
  // A group with no engines is left out; here the single engine is a remote one.
  EXPECT_EQ(find(sub(rows, "Speech model"), "On this computer"), nullptr);
}

TEST(TrayPlan, RowsCarryExactlyTheMembersOfTheirKind) {
  Entry sw = Entry::switch_("toggle:sounds", "Sounds", true);
  // An empty id makes this a note, so the id, icon, enabled and keys members disappear from its
  // JSON.
  Entry note = Entry::act("", "Just text");
  note.detail = "x";
  Entry action = Entry::act("quit", "Quit");
  Entry check = Entry::check("mic:", "Default", false);
  const auto json = rows({sw, note, action, check});
  auto keys = [](const base::json::Value& o) {
    std::vector<std::string> out;
    for (const auto& [k, v] : o.items()) out.push_back(k);
    return out;
  };
  using V = std::vector<std::string>;
  // The lists are compared whole, so a member added to a kind fails here as surely as one removed.
  EXPECT_EQ(keys(json[0]), (V{"checked", "detail", "enabled", "icon", "id", "keys", "kind", "label"}));
  EXPECT_EQ(json[0]["kind"], "switch");
  EXPECT_EQ(json[0]["checked"], true);
  EXPECT_EQ(keys(json[1]), (V{"detail", "kind", "label"}));
  EXPECT_EQ(json[1]["kind"], "note");
  EXPECT_EQ(keys(json[2]), (V{"detail", "enabled", "icon", "id", "keys", "kind", "label"}));
  EXPECT_EQ(json[3]["kind"], "check");
  EXPECT_EQ(json[3]["checked"], false);
  EXPECT_EQ(json[3]["enabled"], true);
}

}  // namespace
}  // namespace shell::tray
