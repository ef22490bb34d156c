/*
 * Answers the tray's questions about the running application by reading the shell state, the
 * recorder and the services afresh at each call; the adapter itself keeps only a reference to the
 * application. The menu's phase and the icon's phase both come from phase_result, so they follow
 * one rule. A service that cannot answer yields an empty optional, which the caller can tell from
 * an empty list or a false. Two calls also write: system() updates the shared settings, and
 * mark_scanned() raises a flag.
 */
#include "apps/desktop/tray/sources.h"

#include <algorithm>
#include <utility>

#include "apps/api/cleanup/modes/usable.h"
#include "apps/desktop/system/commands/commands.h"
#include "base/unicode/unicode.h"

namespace shell::tray {
namespace {

struct Dictation {
  std::optional<base::json::Value> snapshot;
  bool pending = false;
};

// Copies both fields in one request to the dictation state, so they belong to the same moment.
// When no answer comes, the result reads as no snapshot and nothing pending.
Dictation dictation(Application& app) {
  return app.state->dictation
      .ask([](DictationState& d) { return Dictation{d.last_snapshot, d.pending_start.has_value()}; })
      .value_or(Dictation{});
}

PhaseResult phase_result(Application& app) {
  const auto d = dictation(app);
  auto status = app.capture.status();
  PhaseInputs in;
  // A failed status counts as not recording here, whereas capture_active() reports that case
  // separately as none.
  in.recording = status && status->active;
  in.pending = d.pending;
  in.snapshot = d.snapshot;
  in.dismissed = app.state->panel->dismissed();
  // The callback holds its own copy of the panel handle, so it does not depend on this function's
  // locals.
  in.paste_sent = [panel = app.state->panel](std::string_view session) { return panel->pasted(session); };
  return phase_of(in);
}

class AppSources final : public Sources {
 public:
  explicit AppSources(Application& app) : app_(app) {}

  Preferences preferences() override {
    const auto p = app_.state->preferences.get();
    return {p.recording, p.cancel, p.visibility != "off"};
  }
  System system() override {
    // Asked before entering `with`, because the login item may be slow and the settings should not
    // be held meanwhile.
    const bool enabled = system::item_status(app_) == system::ItemStatus::enabled;
    const auto copy = app_.state->system.with([&](system::Settings& s) {
      // These assignments change the shared settings in memory, not just the copy returned, so
      // later readers see the login item's actual state.
      s.launch_at_login = enabled;
      s.duck_audio = false;
      return s;
    });
    return {copy.sounds, copy.launch_at_login};
  }
  std::optional<base::json::Value> snapshot() override { return dictation(app_).snapshot; }
  bool pending_start() override { return dictation(app_).pending; }
  std::optional<bool> capture_active() override {
    auto status = app_.capture.status();
    if (!status) return std::nullopt;
    return status->active;
  }
  // The outer optional is always filled here: a failed listing comes back as an error with its
  // text, not as none.
  std::optional<std::expected<Microphones, std::string>> microphones() override {
    auto list = app_.capture.microphones();
    if (!list) return std::unexpected(std::move(list).error());
    Microphones out;
    for (auto& d : list->devices) out.devices.push_back({std::move(d.id), std::move(d.label)});
    out.selected_id = std::move(list->selected_id);
    return out;
  }
  std::optional<std::vector<Mode>> modes() override {
    auto service = app_.service->modes();
    if (!service) return std::nullopt;
    auto settings = (*service)->settings();
    if (!settings) return std::nullopt;
    // Parallel to the profiles: entry i speaks for profile i.
    const auto usable = cleanup::modes::usable(settings->profiles, *app_.service->text_models());
    std::vector<Mode> out;
    for (std::size_t i = 0; i < settings->profiles.size(); ++i) {
      const auto& p = settings->profiles[i];
      // A profile beyond the end of `usable` is listed as not usable instead of reading past the
      // vector.
      out.push_back(Mode{p.id, p.name, p.shortcut.value_or(""), p.id == settings->active,
                         i < usable.size() && usable[i]});
    }
    return out;
  }
  std::optional<std::pair<Catalogue, bool>> catalogue() override {
    auto setup = app_.service->setup();
    if (!setup) return std::nullopt;
    // The second half of the pair tells whether the interface runs right to left, which is true
    // for Hebrew alone.
    const bool rtl = (*setup)->settings().ui_language == transcription::TextLanguage::he;
    return std::pair{catalog(**setup), rtl};
  }
  PhaseResult phase() override { return phase_result(app_); }
  std::optional<std::uint64_t> recording_since() override { return app_.state->tray_menu->recording_since.get(); }
  std::optional<transcription::Job> job(const base::Uuid& id) override {
    auto pipeline = app_.service->pipeline();
    if (!pipeline) return std::nullopt;
    auto found = (*pipeline)->jobs()->get(id);
    if (!found) return std::nullopt;
    return std::move(*found);
  }
  std::optional<std::vector<transcription::Job>> jobs() override {
    auto pipeline = app_.service->pipeline();
    if (!pipeline) return std::nullopt;
    auto all = (*pipeline)->jobs()->all();
    if (!all) return std::nullopt;
    return std::move(*all);
  }
  // Picks the newest successful attempt that has text. With "A" at 100, "B" at 300 and "C" at 200,
  // A is taken, B replaces it, and C is skipped because 200 < 300, so B is returned. None when no
  // attempt qualifies.
  std::optional<std::string> polished(const base::Uuid& job) override {
    auto runs = app_.service->mode_runs();
    if (!runs) return std::nullopt;
    auto attempts = (*runs)->attempts(job);
    if (!attempts) return std::nullopt;
    std::optional<std::string> newest;
    std::uint64_t at = 0;
    for (const auto& a : *attempts) {
      const auto* done = std::get_if<cleanup::modes::attempt_state::Succeeded>(&a.state);
      if (!done) continue;
      // Trimmed before the test, so a success holding only white space cannot displace an older
      // one with text.
      std::string text(base::unicode::trim(done->text));
      // On equal times the later attempt in the list wins.
      if (text.empty() || (newest && a.created_at_ms < at)) continue;
      newest = std::move(text);
      at = a.created_at_ms;
    }
    return newest;
  }
  // The acquire pairs with the release in mark_scanned(): a thread that reads true also sees what
  // the marking thread wrote before it.
  bool scanned() override { return app_.state->tray_menu->jobs_scanned.load(std::memory_order_acquire); }
  void mark_scanned() override { app_.state->tray_menu->jobs_scanned.store(true, std::memory_order_release); }

 private:
  Application& app_;
};

}  // namespace

std::unique_ptr<Sources> sources(Application& app) { return std::make_unique<AppSources>(app); }

Phase phase(Application& app) { return phase_result(app).phase; }

}  // namespace shell::tray
