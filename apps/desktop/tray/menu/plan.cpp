/*
 * Turns the gathered facts into a tree of menu entries, and that tree into JSON rows. plan lays
 * out the top level in display order and takes the contents of the larger submenus from their own
 * helpers. rows then converts a list by calling row on its entries, and row calls rows again for a
 * submenu. Ids carry what an entry stands for, often as a prefix and a value such as mic: or
 * lang:, so the prefixes have to stay in step with whatever handles them.
 */
#include "apps/desktop/tray/menu/plan.h"

#include <fmt/format.h>

#include "base/unicode/unicode.h"

namespace shell::tray {

// Leaves the kind at its default; the other builders start from here and replace it.
Entry Entry::act(std::string id, std::string label) {
  Entry e;
  e.id = std::move(id);
  e.label = std::move(label);
  return e;
}

Entry Entry::check(std::string id, std::string label, bool checked) {
  Entry e = act(std::move(id), std::move(label));
  e.kind = kind::Check{checked};
  return e;
}

Entry Entry::switch_(std::string id, std::string label, bool on) {
  Entry e = act(std::move(id), std::move(label));
  e.kind = kind::Switch{on};
  return e;
}

namespace {

// The empty id is what makes row write this as a note instead of an action.
Entry note(std::string label) { return Entry::act("", std::move(label)); }

Entry divider() {
  Entry e;
  e.kind = kind::Divider{};
  return e;
}

// Without a time, at_ms is still written, as null.
Entry heading(std::string label, std::optional<std::uint64_t> at_ms = std::nullopt) {
  Entry e = note(std::move(label));
  e.kind = kind::Heading{at_ms};
  return e;
}

Entry submenu(std::string label, std::string detail, std::string_view icon, std::vector<Entry> rows) {
  Entry e = note(std::move(label));
  e.kind = kind::Submenu{std::move(rows)};
  e.detail = std::move(detail);
  e.icon = icon;
  return e;
}

Entry with_icon(Entry e, std::string_view icon) {
  e.icon = icon;
  return e;
}

// Returns the summary, not the label, of the first selected choice. The result is empty when
// nothing is selected, and status_row then skips it.
std::string first_selected(const std::vector<Choice>& choices) {
  for (const auto& c : choices)
    if (c.selected) return c.summary;
  return {};
}

std::string active_mode(const std::vector<Mode>& modes) {
  for (const auto& m : modes)
    if (m.active) return m.name;
  return {};
}

// The system default is the row without an id and gets a fixed name here, whereas the Microphone
// submenu in plan shows the row's own label.
std::string microphone_name(const std::vector<Device>& devices) {
  for (const auto& d : devices)
    if (d.selected) return d.id ? d.label : "Default microphone";
  return {};
}

// The last text on one line: its pieces between white space joined by single spaces, at most 52
// characters inside the quotes.
std::string preview(std::string_view text) {
  std::vector<std::string_view> pieces;
  // npos means that no piece is open; otherwise this is the byte offset where the current piece
  // began.
  std::size_t start = std::string_view::npos;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = base::unicode::next(text, at);
    const bool space = base::unicode::is_white_space(c.code);
    // The first white space after a piece closes it. The rest of the run finds no open piece and
    // adds nothing, so blanks and line breaks in a row become one space.
    if (space && start != std::string_view::npos) {
      pieces.push_back(text.substr(start, c.begin - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = c.begin;
    }
    at = c.end;
  }
  // Text that does not end in white space leaves its last piece open, so it is added here.
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) joined += ' ';
    joined += pieces[i];
  }
  constexpr std::size_t kShown = 52;
  const auto chars = base::unicode::decode(joined);
  if (chars.size() <= kShown) return fmt::format("\u201c{}\u201d", joined);
  // The cut is counted in characters but made at a byte offset, so it cannot split a multi-byte
  // character. With 60 characters, chars[52] is the 53rd, and the bytes before it hold the first
  // 52.
  const std::string_view kept(joined.data(), chars[kShown].begin);
  // The cut may fall right after a joining space; trimming it puts the ellipsis directly after the
  // word. The ellipsis itself is not counted in the 52.
  return fmt::format("\u201c{}\u2026\u201d", base::unicode::trim_end(kept));
}

// Both the label and the tone are filled in by the switch, so a new phase needs a case of its own
// or the row comes out blank.
Entry status_entry(const Facts& f) {
  const std::string engine = first_selected(f.engines);
  const std::string language = first_selected(f.languages);
  const std::string mode = active_mode(f.modes);
  Entry e = Entry::act("open", "");
  std::string_view tone;
  std::optional<std::uint64_t> since;
  switch (f.phase) {
    case Phase::Starting:
      e.label = "Pellwick Ziduvid is starting";
      e.detail = "Getting ready";
      tone = "starting";
      break;
    case Phase::Ready:
      e.label = "Ready to dictate";
      e.detail = status_row({engine, language, mode}, 3);
      tone = "ready";
      break;
    case Phase::Opening:
    case Phase::Recording:
      e.label = f.phase == Phase::Opening ? "Opening the microphone" : "Recording";
      e.detail = status_row({microphone_name(f.devices), mode}, 2);
      tone = "recording";
      // The start time is passed on only once recording runs; while the microphone is opening,
      // since_ms is null.
      if (f.phase == Phase::Recording) since = f.recording_since_ms;
      break;
    case Phase::Working:
      e.label = "Transcribing";
      e.detail = status_row({engine, language, mode}, 3);
      tone = "working";
      break;
    case Phase::Failed:
      e.label = "The last dictation failed";
      e.detail = f.audio_saved ? "Your audio is saved. Open to retry." : "Open for details.";
      tone = "failed";
      break;
  }
  e.kind = kind::Status{since, tone};
  return e;
}

std::vector<Entry> microphone_rows(const Facts& f) {
  std::vector<Entry> rows;
  // An error takes the place of the reading note, but does not hide devices that are also present.
  if (f.microphone_error) rows.push_back(note(*f.microphone_error));
  else if (f.devices.empty()) rows.push_back(note("Reading microphones\u2026"));
  for (std::size_t i = 0; i < f.devices.size(); ++i) {
    // The first row is the system default, so this divider separates it from the real devices.
    // With that row alone there is no divider here.
    if (i == 1) rows.push_back(divider());
    const auto& d = f.devices[i];
    // The system default has no id and becomes a bare "mic:", while a device with id usb becomes
    // "mic:usb".
    Entry e = Entry::check("mic:" + d.id.value_or(""), d.label, d.selected);
    // Gathering does not read the list while recording, so the rows may be older ones then; they
    // stay visible but cannot be chosen.
    e.enabled = !f.recording;
    rows.push_back(std::move(e));
  }
  if (f.recording) {
    rows.push_back(divider());
    rows.push_back(note("Stop recording to change the microphone"));
  }
  rows.push_back(divider());
  rows.push_back(with_icon(Entry::act("settings:microphone", "Microphone settings\u2026"), "settings"));
  return rows;
}

std::vector<Entry> language_rows(const Facts& f) {
  std::vector<Entry> rows;
  if (f.languages.empty()) rows.push_back(note("Language settings unavailable"));
  for (const auto& c : f.languages) {
    Entry e = Entry::check("lang:" + c.id, c.label, c.selected);
    e.enabled = c.available;
    rows.push_back(std::move(e));
  }
  // The divider comes with the note, so a list without one does not end in a stray divider.
  if (!f.model_note.empty()) {
    rows.push_back(divider());
    rows.push_back(note(f.model_note));
  }
  return rows;
}

// Two passes put the set rows before the remove rows. Two providers with one stored key give two
// set rows and one remove row.
std::vector<Entry> key_rows(const std::vector<Key>& keys) {
  std::vector<Entry> rows;
  for (const auto& k : keys) rows.push_back(Entry::act("key-set:" + k.provider, fmt::format("Set {} key\u2026", k.label)));
  for (const auto& k : keys)
    if (k.stored) rows.push_back(Entry::act("key-clear:" + k.provider, fmt::format("Remove {} key", k.label)));
  return rows;
}

std::vector<Entry> engine_rows(const Facts& f) {
  std::vector<Entry> rows;
  if (f.engines.empty()) rows.push_back(note("Model setup unavailable"));
  auto engine = [](const Choice& c) {
    Entry e = Entry::check("model:" + c.id, c.label, c.selected);
    e.detail = c.detail;
    e.enabled = c.available;
    return e;
  };
  // Only this prefix decides the group; an id such as openai:whisper-1 counts as cloud.
  auto local = [](const Choice& c) { return c.id.starts_with("local:"); };
  bool any_local = false, any_cloud = false;
  // The conditional yields one of the two flags itself, which is then set, so one pass tells which
  // headings are needed and an empty group gets none.
  for (const auto& c : f.engines) (local(c) ? any_local : any_cloud) = true;
  if (any_local) rows.push_back(heading("On this computer"));
  // Going through the list once per group keeps the given order within each group, even when local
  // and cloud engines are mixed.
  for (const auto& c : f.engines)
    if (local(c)) rows.push_back(engine(c));
  if (any_cloud) rows.push_back(heading("Cloud"));
  for (const auto& c : f.engines)
    if (!local(c)) rows.push_back(engine(c));
  rows.push_back(divider());
  // A submenu inside a submenu, left out when there are no keys because it would open empty.
  if (!f.keys.empty()) rows.push_back(submenu("API keys", "", "key", key_rows(f.keys)));
  rows.push_back(with_icon(Entry::act("settings:engine", "Speech engine settings\u2026"), "settings"));
  return rows;
}

std::vector<Entry> mode_rows(const Facts& f) {
  std::vector<Entry> rows;
  for (const auto& m : f.modes) {
    Entry e = Entry::check("mode:" + m.id, m.name, m.active);
    // The active mode stays enabled even when it is not usable, but its detail still says what it
    // needs.
    e.enabled = m.active || m.usable;
    if (m.usable) {
      e.detail = m.shortcut;
      // Marks the detail as a key combination. It is not set in the other branch, where the detail
      // is a sentence.
      e.keys = !m.shortcut.empty();
    } else {
      e.detail = "Needs a text model";
    }
    rows.push_back(std::move(e));
  }
  rows.push_back(divider());
  rows.push_back(with_icon(Entry::act("settings:modes", "Mode settings\u2026"), "settings"));
  return rows;
}

std::vector<Entry> settings_rows() {
  struct Section {
    std::string_view id, label, icon;
  };
  // The microphone, engine and modes ids also appear, with their prefix, at the end of the
  // matching submenus, so renaming one here means renaming it there too.
  static constexpr Section kSections[] = {
      {"engine", "Speech engine", "engine"},      {"shortcuts", "Shortcuts & pasting", "keyboard"},
      {"microphone", "Microphone & sound", "mic"}, {"panel", "Floating panel", "panel"},
      {"modes", "Modes", "wand"},                 {"text", "Text models", "sparkles"},
      {"keys", "API keys", "key"},                {"general", "General", "general"},
      {"appearance", "Appearance", "palette"},    {"account", "Account & sync", "user"},
      {"data", "Privacy & data", "shield"},       {"about", "About & updates", "info"},
  };
  std::vector<Entry> rows;
  for (const auto& s : kSections)
    rows.push_back(with_icon(Entry::act(fmt::format("settings:{}", s.id), std::string(s.label)), s.icon));
  rows.push_back(divider());
  rows.push_back(with_icon(Entry::act("data-folder", "Open data folder"), "folder"));
  return rows;
}

}  // namespace

// The limit n counts positions, not the texts written: with n = 2, "A", "" and "C" give just "A".
// The separator is added only after some text, so "", "English" and "Plain" with n = 3 give
// "English · Plain" with no leading dot.
std::string status_row(const std::vector<std::string>& texts, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < texts.size() && i < n; ++i) {
    if (texts[i].empty()) continue;
    if (!out.empty()) out += " \u00b7 ";
    out += texts[i];
  }
  return out;
}

// Entries appear in the order they are pushed. The cancel row, the copy rows and the Mode submenu
// come and go with the facts, so an entry cannot be found by a fixed index.
std::vector<Entry> plan(const Facts& f) {
  std::vector<Entry> top;
  top.push_back(status_entry(f));

  // The id is the same for starting and stopping; only label and icon follow busy. While a job is
  // transcribing, busy is false but active is true, so this row offers a new dictation next to the
  // discard row.
  Entry dictate = with_icon(Entry::act("dictate", f.busy ? "Stop and paste" : "Start dictation"), f.busy ? "stop" : "mic");
  dictate.detail = f.dictate_keys;
  dictate.keys = !f.dictate_keys.empty();
  dictate.enabled = f.page_ready;
  top.push_back(std::move(dictate));
  if (f.active) {
    Entry cancel = with_icon(Entry::act("cancel", "Discard dictation"), "trash");
    cancel.detail = f.cancel_keys;
    cancel.keys = !f.cancel_keys.empty();
    top.push_back(std::move(cancel));
  }
  top.push_back(divider());

  top.push_back(heading("Last dictation", f.last ? std::optional(f.last->at_ms) : std::nullopt));
  if (!f.last) {
    top.push_back(note("Nothing dictated yet"));
  } else {
    top.push_back(note(preview(f.last->pasted)));
    top.push_back(with_icon(Entry::act("copy-pasted", "Copy it again"), "copy"));
    // Offered only when the two texts differ: for "pellwick rocks" pasted as "Pellwick rocks" it
    // appears, for identical texts it would copy the same thing twice.
    if (f.last->pasted != f.last->raw) top.push_back(with_icon(Entry::act("copy-raw", "Copy as spoken"), "quote"));
    top.push_back(with_icon(Entry::act("show-last", "Open in Pellwick Ziduvid"), "text"));
  }
  top.push_back(divider());

  std::string mic_detail;
  // Recording hides the device name here. Otherwise the detail stays empty when no row is
  // selected.
  if (f.recording) {
    mic_detail = "In use";
  } else {
    for (const auto& d : f.devices)
      if (d.selected) {
        mic_detail = d.label;
        break;
      }
  }
  top.push_back(submenu("Microphone", mic_detail, "mic", microphone_rows(f)));
  top.push_back(submenu("Language", first_selected(f.languages), "globe", language_rows(f)));
  top.push_back(submenu("Speech model", first_selected(f.engines), "engine", engine_rows(f)));
  // Language and Speech model show a note when their lists are empty; mode_rows has none, so the
  // whole submenu is dropped instead.
  if (!f.modes.empty()) top.push_back(submenu("Mode", active_mode(f.modes), "wand", mode_rows(f)));
  top.push_back(divider());

  // Uses the same flag as the Floating panel switch below, so a panel that is turned off cannot be
  // restored from here.
  Entry restore = with_icon(Entry::act("restore-panel", "Restore floating panel"), "window");
  restore.enabled = f.panel_on;
  top.push_back(std::move(restore));
  top.push_back(submenu("Preferences", "", "preferences",
                        {Entry::switch_("toggle:overlay", "Floating panel", f.panel_on),
                         Entry::switch_("toggle:sounds", "Start and stop sounds", f.sounds),
                         Entry::switch_("toggle:startup", "Launch at login", f.launch_at_login)}));
  top.push_back(submenu("Settings", "", "settings", settings_rows()));
  top.push_back(divider());
  top.push_back(with_icon(Entry::act("quit", "Quit Pellwick Ziduvid"), "power"));
  return top;
}

namespace {

// Writing null keeps the key in the row and tells a missing time from a time of 0.
base::json::Value optional_number(const std::optional<std::uint64_t>& v) {
  return v ? base::json::Value(*v) : base::json::Value(nullptr);
}

base::json::Value row(const Entry& e) {
  using base::json::Value;
  Value o = Value::object();
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, kind::Divider>) {
          o["kind"] = "divider";
        } else if constexpr (std::is_same_v<K, kind::Status>) {
          o["kind"] = "status";
          o["id"] = e.id;
          o["label"] = e.label;
          o["detail"] = e.detail;
          o["tone"] = std::string(k.tone);
          o["since_ms"] = optional_number(k.since_ms);
          o["enabled"] = e.enabled;
        } else if constexpr (std::is_same_v<K, kind::Heading>) {
          o["kind"] = "heading";
          o["label"] = e.label;
          o["at_ms"] = optional_number(k.at_ms);
        } else if constexpr (std::is_same_v<K, kind::Submenu>) {
          o["kind"] = "submenu";
          o["label"] = e.label;
          o["detail"] = e.detail;
          o["icon"] = std::string(e.icon);
          o["enabled"] = e.enabled;
          // Recursion through the public function handles nesting, as with API keys inside Speech
          // model.
          o["rows"] = rows(k.rows);
        } else if constexpr (std::is_same_v<K, kind::Action>) {
          // Returns before the shared block below, so a note carries no id, keys, icon or enabled
          // flag.
          if (e.id.empty()) {
            o["kind"] = "note";
            o["label"] = e.label;
            o["detail"] = e.detail;
            return;
          }
          o["kind"] = "action";
        } else {
          // Check and Switch end up here. Another kind with a checked member would also be written
          // as a switch, so a new kind needs its own branch above.
          o["kind"] = std::is_same_v<K, kind::Check> ? "check" : "switch";
          o["checked"] = k.checked;
        }
        if constexpr (std::is_same_v<K, kind::Action> || std::is_same_v<K, kind::Check> ||
                      std::is_same_v<K, kind::Switch>) {
          o["id"] = e.id;
          o["label"] = e.label;
          o["detail"] = e.detail;
          o["keys"] = e.keys;
          o["icon"] = std::string(e.icon);
          o["enabled"] = e.enabled;
        }
      },
      e.kind);
  return o;
}

}  // namespace

// Keeps the order of the entries; an empty list gives an empty array, not null.
base::json::Value rows(const std::vector<Entry>& entries) {
  base::json::Value out = base::json::Value::array();
  for (const auto& e : entries) out.push_back(row(e));
  return out;
}

}  // namespace shell::tray
