/*
 * Turns a row chosen on the tray page into work on the application. The one operation registered
 * here checks the calling window, reads the row's id and hands it to the tray's runner together
 * with a fresh effects object. The runner decides what the id means and calls back through those
 * effects, which forward to capture, settings, keychain, windows and preferences. Failures come
 * back as text for the runner, not as the page's answer. Saving settings depends on an earlier
 * successful read through the same effects object.
 */
#include "apps/desktop/app/tray_command.h"

#include "apps/desktop/app/credentials.h"
#include "apps/desktop/app/panel.h"
#include "apps/desktop/app/quit.h"
#include "apps/desktop/app/windows.h"
#include "apps/desktop/delivery/clipboard.h"
#include "apps/desktop/dictation/dictation.h"
#include "apps/desktop/ipc/records.h"
#include "apps/desktop/notices/folders.h"
#include "apps/desktop/preferences/commands/commands.h"
#include "apps/desktop/system/commands/commands.h"
#include "apps/desktop/tray/menu/run.h"
#include "apps/desktop/tray/tray.h"
#include "base/result.h"

namespace shell::records {
struct TrayMenuCommand {
  std::string id;
};
}  // namespace shell::records

// Stands outside the shell namespace because a template specialization must be declared in a
// namespace that encloses the template.
template <>
struct base::json::Record<shell::records::TrayMenuCommand> {
  using T = shell::records::TrayMenuCommand;
  static constexpr std::string_view name = "tray_menu_command";
  static constexpr auto fields = std::make_tuple(field("id", &T::id));
};

namespace shell {
namespace {

class AppEffects final : public tray::Effects {
 public:
  AppEffects(std::shared_ptr<Application> app, std::shared_ptr<platform::clipboard::Clipboard> clipboard,
             std::shared_ptr<platform::dialog::SecretPrompt> key_prompt)
      : app_(std::move(app)), clipboard_(std::move(clipboard)), key_prompt_(std::move(key_prompt)) {}

  // The stop token is not handed on, so the work cannot see a request to stop. The result of
  // posting is dropped.
  void background(std::function<void()> work) override {
    (void)app_->runtime->post([work = std::move(work)](std::stop_token) { work(); });
  }
  void close_menu() override { tray::close(*app_); }
  void complain(std::string title, std::string text) override {
    if (app_->message) app_->message(std::move(title), std::move(text));
  }
  void flash(std::string text) override { tray::flash(*app_, std::move(text)); }

  // Asks on the dictation strand, which owns this state, rather than reading it from the calling
  // thread. If the strand gives no answer, the result is false.
  bool dictating() override {
    return app_->state->dictation
        .ask([](DictationState& d) {
          // A start that is still pending counts as dictating even though no snapshot may show it
          // yet.
          if (d.pending_start) return true;
          // Guards the lookup below: the snapshot may be absent, not an object, or without a
          // state.
          if (!d.last_snapshot || !d.last_snapshot->is_object() || !d.last_snapshot->contains("state")) return false;
          const auto& state = (*d.last_snapshot)["state"];
          // "requesting" counts too, so the answer is already true before capturing begins; any
          // other state, or one that is not a string, gives false.
          return state.is_string() && (state == "capturing" || state == "requesting");
        })
        .value_or(false);
  }
  void dispatch(std::string action) override { dispatch_full(*app_, action); }
  std::optional<tray::Last> last() override {
    // Holds the facts in a local while the last transcript is copied out. Without gathered facts
    // there is no last transcript.
    auto facts = app_->state->tray_menu->facts.get();
    if (!facts) return std::nullopt;
    return facts->last;
  }
  bool copy(const std::string& text) override {
    // Without a clipboard the write is never tried and the copy reports failure.
    return clipboard_ && delivery::clipboard::write(*clipboard_, text, false).first;
  }
  void reveal() override { shell::reveal(*app_); }
  bool open_session(const std::string& session_id) override {
    return records::emit(app_->windows, records::OpenSession{session_id});
  }
  bool open_settings(const std::string& section) override {
    return records::emit(app_->windows, records::OpenSettings{section});
  }
  bool modes_changed() override { return records::emit(app_->windows, records::ModesChanged{}); }
  void restore_panel() override { panel_recovery::restore(*app_); }
  std::expected<void, std::string> show_data_folder() override { return ::notices::show_data_folder(*app_, app_->root); }
  void quit() override { request_quit(app_); }

  std::expected<void, std::string> select_microphone(std::optional<std::string> device) override {
    // On success the chosen value is dropped, since the caller needs only to know that it worked;
    // on failure the error text is passed on.
    auto chosen = app_->state->capture.select_microphone(std::move(device));
    if (!chosen) return std::unexpected(std::move(chosen).error());
    return {};
  }
  std::expected<transcription::Settings, std::string> settings() override {
    auto setup = app_->service->setup();
    if (!setup) return std::unexpected(setup.error().message);
    // Kept so that the following save goes to the setup these settings were read from. A failed
    // read returns before this and leaves the earlier setup in place.
    setup_ = *setup;
    return setup_->settings();
  }
  std::expected<void, std::string> save_settings(transcription::Settings settings) override {
    // Reached without a successful settings() on this object, there is nothing to save to.
    if (!setup_) return std::unexpected(std::string(tray::kSetupUnavailable));
    if (auto saved = setup_->save(std::move(settings)); !saved) return std::unexpected(saved.error().message);
    return {};
  }
  tray::KeyResult prompt_key(const std::string& provider) override {
    // Prompting needs both the keychain and the dialog, and either one missing gives the same
    // message; removal below needs the keychain alone.
    if (!app_->keychain || !key_prompt_) return std::unexpected(std::string(credentials::kDialogUnavailable));
    return key(credentials::prompt(app_->root, provider, *app_->keychain, *key_prompt_));
  }
  tray::KeyResult remove_key(const std::string& provider) override {
    if (!app_->keychain) return std::unexpected(std::string(credentials::kKeychainUnavailable));
    return key(credentials::remove(app_->root, provider, *app_->keychain));
  }
  std::expected<void, std::string> toggle_panel() override {
    return preferences::commands::update(*app_, [](preferences::Preferences& p) {
      // Any value other than "off" becomes "off", and "off" becomes "recording". So "recording"
      // returns after two toggles, but a third kind of value would not.
      p.visibility = p.visibility == "off" ? "recording" : "off";
    });
  }
  std::expected<void, std::string> toggle_system(tray::command::Switch which) override {
    using S = tray::command::Switch;
    // The last branch takes every switch that is neither sounds nor startup, so a new tray switch
    // needs its own case here or it would toggle audio ducking.
    const auto to = which == S::sounds ? system::Switch::sounds
                    : which == S::startup ? system::Switch::launch_at_login
                                          : system::Switch::duck_audio;
    return system::update(*app_, to);
  }
  std::expected<void, std::string> activate_mode(const std::string& id) override {
    auto service = app_->service->modes();
    if (!service) return std::unexpected(service.error().message);
    auto current = (*service)->settings();
    if (!current) return std::unexpected(current.error().message);
    // Choosing the mode that is already active succeeds without a save.
    if (current->active == id) return {};
    current->active = id;
    // The whole settings value read above is written back with only the active mode changed.
    if (auto saved = (*service)->save(std::move(*current)); !saved) return std::unexpected(saved.error().message);
    return {};
  }

 private:
  // The key store refuses any provider but the four cloud ones before it touches the keychain;
  // such an id is ignored rather than shown.
  template <class T>
  static tray::KeyResult key(const std::expected<T, std::string>& done) {
    // Three outcomes leave here: success without a value, an error without text for an unknown
    // provider, and an error whose text can be shown.
    if (done) return {};
    if (done.error() == credentials::kUnknownProvider) return std::unexpected(std::nullopt);
    return std::unexpected(done.error());
  }

  const std::shared_ptr<Application> app_;
  const std::shared_ptr<platform::clipboard::Clipboard> clipboard_;
  const std::shared_ptr<platform::dialog::SecretPrompt> key_prompt_;
  std::shared_ptr<desktop_settings::Setup> setup_;  // read by settings(), used by the save after it
};

}  // namespace

Operations tray_command_operations(const std::shared_ptr<Application>& app,
                                   std::shared_ptr<platform::clipboard::Clipboard> clipboard,
                                   std::shared_ptr<platform::dialog::SecretPrompt> key_prompt) {
  Operations ops;
  // Captures shared pointers by copy, so the application, clipboard and prompt stay alive as long
  // as this operation does.
  ops["tray_menu_command"] = [app, clipboard, key_prompt](const security::Caller& c,
                                                          const base::json::Value& args) -> Answer {
    // Comes before the arguments are read, so a call from another window is refused whatever it
    // sends.
    TRY(security::window_only(c, "tray-menu"));
    const auto id = TRY(records::read<records::TrayMenuCommand>(args)).id;
    // A new object for each command keeps one command's remembered setup out of another's. Shared
    // ownership lets background work hold it after this handler returns.
    tray::run(id, std::make_shared<AppEffects>(app, clipboard, key_prompt));
    // The page gets null once the runner returns, whether or not the chosen action succeeds.
    return nullptr;
  };
  return ops;
}

}  // namespace shell
