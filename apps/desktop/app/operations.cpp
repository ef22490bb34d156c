/*
 * Builds the table that maps command names to their bodies for the desktop shell. The bodies
 * written here first check that the call came from the main window, then read or change the shared
 * Application and answer with JSON, null when there is nothing to tell. A failed TRY ends a
 * command early with its error. The tables of the other subsystems are merged in last.
 */
#include "apps/desktop/app/operations.h"

#include <glib.h>

#include "apps/desktop/app/panel.h"
#include "apps/desktop/app/quit.h"
#include "apps/desktop/app/windows.h"
#include "apps/desktop/dictation/dictation.h"
#include "apps/desktop/dictation/mode_shortcuts.h"
#include "apps/desktop/ipc/records.h"
#include "apps/desktop/microphones/commands/commands.h"
#include "apps/desktop/notices/commands.h"
#include "apps/desktop/notices/folders.h"
#include "apps/desktop/onboarding/onboarding.h"
#include "apps/desktop/preferences/commands/commands.h"
#include "apps/desktop/system/commands/commands.h"
#include "apps/desktop/probe/probe.h"
#include "apps/desktop/updates/updates.h"
#include "base/result.h"

namespace shell {
namespace {

using security::Caller;
using Json = base::json::Value;

Answer data_location(const Application& app, const Caller& caller) {
  TRY(security::window_only(caller, "main"));
  // A Linux path may hold bytes that are not UTF-8, which JSON text cannot carry. The answer is
  // therefore for display and may not name the real folder; open_data_folder uses app->root
  // itself.
  return Json{{"root", lossy_utf8(app.root.native())}};
}

Answer open_data_folder(const std::shared_ptr<Application>& app, const Caller& caller) {
  TRY(security::window_only(caller, "main"));
  TRY(::notices::show_data_folder(*app, app->root));
  return nullptr;
}

Answer shortcut_capture(Application& app, const Caller& caller, const Json& args) {
  TRY(security::window_only(caller, "main"));
  const bool active = TRY(records::read<records::ShortcutCapture>(args)).active;
  (void)app.state->dictation.post([active](DictationState& d) {
    // DictationState is changed on its strand only, so this is posted, with active copied because
    // the task can run after this call has returned. Clearing held on both start and end keeps a
    // key press from carrying over.
    d.capturing_shortcut = active;
    d.held = false;
  });
  if (app.hook) {
    app.hook->set_capturing(active);
    app.hook->reset();
  }
  return nullptr;
}

}  // namespace

// The length is passed along, so the view needs no terminating NUL. GLib returns a new buffer that
// must go back through g_free. The result can be longer than the input: "a", 0xFF, "b" is three
// bytes and becomes five.
std::string lossy_utf8(std::string_view bytes) {
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string text(valid);
  g_free(valid);
  return text;
}

// Each closure holds its own shared_ptr, so the Application lives at least as long as any entry of
// the table.
Operations shell_operations(const std::shared_ptr<Application>& app) {
  Operations ops;
  ops["data_location"] = [app](const Caller& c, const Json&) { return data_location(*app, c); };
  ops["open_data_folder"] = [app](const Caller& c, const Json&) { return open_data_folder(app, c); };
  ops["shortcut_capture"] = [app](const Caller& c, const Json& a) { return shortcut_capture(*app, c, a); };
  ops["request_quit_command"] = [app](const Caller& c, const Json&) -> Answer {
    TRY(security::window_only(c, "main"));
    request_quit(app);
    return nullptr;
  };
  ops["quit_ready"] = [app](const Caller& c, const Json&) -> Answer {
    TRY(security::window_only(c, "main"));
    // Without a quit pending, the call still succeeds but does nothing, so a stray quit_ready
    // cannot end the program.
    if (app->state->quitting.load(std::memory_order_acquire)) shutdown(app);
    return nullptr;
  };
  ops["updates_status"] = [app](const Caller& c, const Json&) -> Answer {
    TRY(security::window_only(c, "main"));
    return Json::parse(updates::to_json(app->updates->view()));
  };
  // Check, download and install run as tasks on the runtime: they block for their transfers.
  auto update_command = [app](updates::Result (*command)(updates::Updates&, Shell&, base::Clock&)) {
    // The three commands differ only in the function called; on success they answer with the same
    // JSON shape as updates_status.
    return [app, command](const Caller& c, const Json&) -> Answer {
      TRY(security::window_only(c, "main"));
      auto view = TRY(command(*app->updates, *app->state, *app->clock));
      return Json::parse(updates::to_json(view));
    };
  };
  ops["updates_check"] = update_command(&updates::check);
  ops["updates_download"] = update_command(&updates::download);
  ops["updates_install"] = update_command(&updates::install);
  ops["updates_cancel"] = [app](const Caller& c, const Json&) -> Answer {
    TRY(security::window_only(c, "main"));
    TRY(updates::cancel(*app->updates));
    return nullptr;
  };
  ops.merge(dictation_operations(app));
  ops.merge(mode_shortcuts::operations(app));
  ops.merge(probe::operations(app));
  ops.merge(preferences::commands::operations(app));
  ops.merge(system::operations(app));
  ops.merge(microphones::commands::operations(app));
  ops.merge(onboarding::operations(app));
  ops.merge(::notices::operations(app));
  ops.merge(panel_operations(app));
  ops.merge(tray_menu_operations(app));
  return ops;
}

}  // namespace shell
