#include "apps/desktop/app/run.h"

#include <atomic>
#include <cstdlib>

#include <fmt/format.h>

#include "apps/api/account_sync/firestore/firestore.h"
#include "apps/api/app.h"
#include "apps/desktop/app/credentials.h"
#include "apps/desktop/app/desktop.h"
#include "apps/desktop/app/handlers.h"
#include "apps/desktop/app/operations.h"
#include "apps/desktop/app/panel.h"
#include "apps/desktop/app/privacy.h"
#include "apps/desktop/app/quit.h"
#include "apps/desktop/app/setup.h"
#include "apps/desktop/app/startup_log.h"
#include "apps/desktop/app/tray_command.h"
#include "apps/desktop/app/windows.h"
#include "apps/desktop/delivery/commands/commands.h"
#include "apps/desktop/system/commands/autostart.h"
#include "apps/desktop/dictation/capture_commands.h"
#include "apps/desktop/dictation/context/desktop_sources.h"
#include "apps/desktop/dictation/context/worker.h"
#include "apps/desktop/dictation/hotkeys.h"
#include "apps/desktop/dictation/mode_runs.h"
#include "apps/desktop/dictation/saved_attempts.h"
#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/ipc/relay.h"
#include "apps/desktop/history_sync/history_sync.h"
#include "apps/desktop/history_sync/stored_history.h"
#include "apps/desktop/ipc/security.h"
#include "apps/desktop/model_import/model_import.h"
#include "apps/desktop/pages/assets.h"
#include "apps/desktop/sign_in/account.h"
#include "apps/desktop/sign_in/commands.h"
#include "apps/desktop/storage/atomic_json.h"
#include "apps/desktop/portable/backup.h"
#include "apps/desktop/portable/binding.h"
#include "apps/desktop/portable/sync_commands.h"
#include "apps/desktop/storage_controls/storage_controls.h"
#include "apps/desktop/transcripts/transcripts.h"
#include "apps/desktop/updates/hooks.h"
#include "apps/desktop/updates/installer/restart.h"
#include "apps/desktop/updates/resources.h"
#include "base/fs/folder.h"
#include "base/log/log.h"
#include "base/result.h"
#include "platform/accessibility/accessibility_fake.h"
#include "platform/keychain_secret.h"

namespace shell {
namespace {

using platform::shell::SchemeRequest;
using platform::shell::SchemeResponse;

struct Prepared {
  Launch launch;
  std::filesystem::path root;
  std::filesystem::path resources;  // the packaged runtime, verified
  std::optional<identity::Outcome> outcome;
};

std::uint64_t unix_ms() { return base::system_clock()->unix_ms(); }

// Steps before the recorder exists: arguments, data root, private folders, environment, runtime.
std::expected<Prepared, std::string> prepare(std::span<const std::string> args, const Platform& platform) {
  Prepared p;
  p.launch = TRY(parse_arguments(args));
  if (p.launch.root) {
    p.root = *p.launch.root;
  } else {
    const auto base = TRY(data_base(platform.env));
    p.outcome = identity::carry_over_root(base, *base::system_clock());
    p.root = identity::resolve(base);
    // The web views keep their storage inside the data root, so it moves with the root; only the
    // keychain items are carried over separately, retried at every start until settled.
    if (p.root == base / identity::kCurrent && platform.secrets && identity::secrets_pending(p.root) &&
        identity::carry_over_secrets(*platform.secrets, p.root, base / identity::kLegacy))
      identity::secrets_settled(p.root);
  }
  TRY(privacy::protect(p.root));
  startup_log::mark(p.root,
                    fmt::format("launch hidden={} autostart={} probe={}", p.launch.hidden, p.launch.autostart,
                                p.launch.probe),
                    unix_ms());
  if (p.outcome) startup_log::mark(p.root, fmt::format("identity carry-over: {}", identity::name(*p.outcome)), unix_ms());
  TRY(privacy::protect(p.root / "Data"));
  TRY(privacy::protect(p.root / "State"));
  if (!base::fs::make_private_dir(p.root / "Data")) return std::unexpected(std::string(kNoDataDir));

  const auto resources = TRY(resources::dir(platform.executable));
  const bool development = resources::inside(platform.executable, platform.build_tree);
  TRY(resources::verify(resources, development ? resources::Missing::allow : resources::Missing::refuse));
  if (development)
    startup_log::mark(p.root, "packaged runtime check: development build in its build tree, a missing manifest is allowed",
                      unix_ms());
  startup_log::mark(p.root, "packaged runtime verified", unix_ms());
  p.resources = resources;
  return p;
}

// The in-process API's configuration: the environment as the process has it, with the data root's
// folders and the packaged runtime in place of any configured ones.
api::Config configuration(const Prepared& p, const Platform& platform) {
  auto config = api::Config::from_environment();
  desktop_settings::Layout layout;
  layout.data_dir = p.root / "Data";
  layout.state_dir = p.root / "State";
  layout.models_dir = p.root / "Models";
  layout.runtime_dir = p.resources / "runtime" / "whisper";
  layout.ffmpeg_path = p.resources / "runtime" / "ffmpeg" / "ffmpeg";
  if (platform.env) layout.startup_timeout = desktop_settings::Layout::startup_timeout_of(platform.env);
  layout.packaged = true;
  config.layout = std::move(layout);
  config.vocabulary_path = p.root / "Data" / "vocabulary.json";
  return config;
}

// The login item: an XDG autostart entry, made only for the installed program in the default root.
system::Launcher login_item(const Prepared& p, const Platform& platform) {
  system::Launcher launcher;
  std::filesystem::path config;
  if (auto xdg = platform.env ? platform.env("XDG_CONFIG_HOME") : std::nullopt;
      xdg && std::filesystem::path(*xdg).is_absolute()) {
    config = *xdg;
  } else if (auto home = platform.env ? platform.env("HOME") : std::nullopt; home && !home->empty()) {
    config = std::filesystem::path(*home) / ".config";
  }
  if (!config.empty()) launcher.entry = config / "autostart" / std::string(system::kEntryName);
  if (!platform.executable.empty() && !launcher.entry.empty()) launcher.executable = platform.executable;
  launcher.installed = !resources::inside(platform.executable, platform.build_tree);
  launcher.default_root = !p.launch.root;
  launcher.carried_over = p.outcome == identity::Outcome::Moved;
  return launcher;
}

// The start-up failure path for a failure before the event loop runs.
int fail(std::span<const std::string> args, const Platform& platform, std::string_view sentence) {
  std::optional<std::filesystem::path> log_root;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    // A relative root was refused; writing its log would put a folder wherever we were started.
    if (args[i] == "--user-root") {
      if (std::filesystem::path(args[i + 1]).is_absolute()) log_root = args[i + 1];
      break;
    }
  }
  if (!log_root) {
    if (auto base = data_base(platform.env)) log_root = identity::resolve(*base);
  }
  if (log_root) startup_log::mark(*log_root, fmt::format("failed: {}", sentence), unix_ms());
  if (!args.empty() && (args[0] == "--probe" || args[0] == "--dictation-probe")) {
    if (args.size() >= 2) (void)storage::atomic_json(std::filesystem::path(args[1]) / "probe.json", R"({"startup":false})");
    return 2;
  }
  platform.alert(sentence);
  // A start that did not happen must not look like a clean run to whoever launched it.
  return 1;
}

}  // namespace

platform::shell::Callbacks shell_callbacks(const std::shared_ptr<Application>& app,
                                           const std::shared_ptr<Dispatcher>& dispatcher,
                                           const std::shared_ptr<base::runtime::ThreadPool>& requests) {
  platform::shell::Callbacks c;
  c.scheme = [app, requests](SchemeRequest request, platform::shell::SchemeResponder respond) {
    const std::string path = url_path(request.uri);
    if (request.label != "main" || !(path.starts_with("/api/") || path.starts_with("/native/"))) {
      respond(assets::serve(request.uri));
      return;
    }
    auto shared = std::make_shared<platform::shell::SchemeResponder>(std::move(respond));
    const bool posted = requests->post([app, request = std::move(request), shared](std::stop_token) mutable {
      RelayContext context{app->router, app->capture, app->store};
      // The assets' answer (the page, for an address they do not hold) only where the relay gives
      // none: made first for every call, it unpacked the page on the main thread each time.
      SchemeResponse answer{0, {}, {}};
      relay(context, request, answer);
      if (answer.status == 0) answer = assets::serve(request.uri);
      (*shared)(std::move(answer));
    });
    if (!posted) (*shared)(SchemeResponse{503, {}, "Backend unavailable."});
  };
  c.invoke = [app, dispatcher](std::string label, std::string command, std::string args, platform::shell::IpcReply reply) {
    security::Caller caller{label, [windows = app->windows, label] { return windows.current_url(label); }};
    dispatcher->invoke(std::move(caller), command, std::move(args),
                       [reply = std::move(reply)](Answer answer) mutable { reply(page_reply(std::move(answer))); });
  };
  c.navigate = [](std::string_view label, std::string_view url) {
    return security::document_url(label, url) || security::frame_url(label, url);
  };
  c.page_load_started = [app](std::string_view label) { page_load_started(app, label); };
  c.page_ended = [app](std::string_view label) { page_ended(app, label); };
  c.window_event = [app](std::string_view label, const platform::shell::WindowEvent& event) {
    return window_event(app, label, event);
  };
  c.menu = [app](std::string_view id) { menu_item(*app, id); };
  c.reopen = [app] {
    if (!app->probe) reveal(*app);
  };
  c.exit_requested = [app] {
    if (app->state) {
      request_quit(app);
    } else {
      app->windows.exit(0);
    }
  };
  return c;
}

std::expected<std::filesystem::path, std::string> data_base(
    const std::function<std::optional<std::string>(const char*)>& env) {
  if (auto xdg = env("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) return std::filesystem::path(*xdg);
  if (auto home = env("HOME"); home && !home->empty()) return std::filesystem::path(*home) / ".local" / "share";
  return std::unexpected(std::string(kNoUserData));
}

int run(std::span<const std::string> args, const Platform& platform) {
  auto prepared = prepare(args, platform);
  if (!prepared) return fail(args, platform, prepared.error());

  if (!platform.microphone) return fail(args, platform, capture::kUnavailable);
  auto clock = base::system_clock();
  auto store = storage::Store::open(prepared->root / "Data" / "native-recordings", clock);
  if (!store) return fail(args, platform, store.error());
  capture::Environment env;
  env.microphone = platform.microphone;
  env.clock = clock;
  capture::Capture recorder(*store, env);

  // The application's service: cloud keys from the environment, then the desktop keychain.
  auto keychain = platform.keychain ? platform.keychain : std::make_shared<platform::SecretKeychain>();
  auto service = api::with_cloud_providers(configuration(*prepared, platform), clock, clock, keychain);
  auto router = app(service, "unused-desktop-web-root");
  // Some tasks hold a thread for long: a live preview loop for the whole recording, a delivery
  // waiting for its mode run, the early final transcription. Enough threads remain for the page's
  // commands beside them.
  auto runtime = std::make_shared<base::runtime::ThreadPool>(8, "desktop runtime");
  auto requests = std::make_shared<base::runtime::ThreadPool>(4, "page requests");
  auto application = std::make_shared<Application>(Application{
      {}, clock, runtime, std::make_shared<base::runtime::Timers>(clock, "desktop timers"), service, router,
      recorder, *store, prepared->root, prepared->launch.probe, nullptr, nullptr, {}});
  application->tray = platform.tray;
  application->sound = platform.sound;
  application->launcher = login_item(*prepared, platform);
  application->resources = prepared->resources;
  application->keychain = keychain;
  {
    std::vector<std::string> refused;
    if (platform.env) application->sign_in_endpoints = sign_in::endpoints(platform.env, refused);
    if (platform.env) application->account_service_bases = sign_in::cleanup_bases(platform.env, refused);
    for (const auto& reason : refused) base::log::warning(fmt::format("sign-in endpoint ignored: {}", reason));
  }
  // An install restarts into the new tree once the event loop has ended. A development build run
  // from its build tree has no install tree to replace.
  auto restart_requested = std::make_shared<std::atomic<bool>>(false);
  auto update_env = updates::build_environment();
  if (!resources::inside(platform.executable, platform.build_tree))
    update_env.installer = updates::tree_installer(platform.executable);
  update_env.restart = [restart_requested, weak = std::weak_ptr<Application>(application)] {
    restart_requested->store(true);
    if (auto locked = weak.lock()) locked->windows.exit(0);
  };
  updates::add_install_hooks(update_env, service, application);
  application->updates = std::make_shared<updates::Updates>(PZ_VERSION, std::move(update_env));
  auto operations = shell_operations(application);
  if (platform.key_prompt) operations.merge(credentials::operations(prepared->root, keychain, platform.key_prompt));
  operations.merge(tray_command_operations(application, platform.clipboard, platform.key_prompt));
  // Only a test run gives a page script, and only it may end the panel's page.
  if (!platform.test_script.empty()) operations.merge(panel_test_operations(application));
  // The dictation's own commands: capture with the mode and context bound to it, then delivery.
  // Without an accessibility layer the reader still reads the application and the clipboard; the
  // in-memory layer with nothing focused stands for "no element can be read".
  auto accessibility = platform.accessibility ? platform.accessibility
                                              : std::make_shared<platform::accessibility::AccessibilityFake>();
  auto reader = context::make_reader(accessibility, context::desktop_sources(platform.frontmost, platform.clipboard),
                                     clock);
  for (auto& [name, op] : capture_operations({application, reader, capture_modes(service)}))
    operations.insert_or_assign(name, std::move(op));
  for (auto& [name, op] : saved_attempts_operations(application)) operations.insert_or_assign(name, std::move(op));
  auto sync = [application]() -> std::shared_ptr<portable::Portable> {
    return application->state ? application->state->portable : nullptr;
  };
  for (auto& [name, op] : storage_controls::operations({application, reader, [sync] {
                                                          auto portable = sync();
                                                          return portable ? portable->history() : nullptr;
                                                        }}))
    operations.insert_or_assign(name, std::move(op));
  // The enrolment and page commands reach the history service behind the desktop's history and
  // the account's remote, which they build per call as the sync loop does.
  auto firestore = account_sync::firestore::client();
  if (!firestore) base::log::warning("transcript history: no HTTP client for Firestore");
  for (auto& [name, op] : transcripts::operations(
           {sync,
            [application]() -> std::shared_ptr<account::link::Account> {
              return application->state ? application->state->accounts : nullptr;
            },
            [application](std::string_view kind) { portable::emit(application->windows, kind); },
            [sync]() -> std::shared_ptr<account_sync::history::History> {
              auto portable = sync();
              auto stored = portable ? std::dynamic_pointer_cast<history_sync::StoredHistory>(portable->history())
                                     : nullptr;
              return stored ? stored->service() : nullptr;
            },
            portable::Endpoint{.client = firestore ? *firestore : nullptr},
            [jobs = history_sync::pipeline_jobs(service)](history::History& h) {
              return history_sync::observe(h, jobs);
            }}))
    operations.insert_or_assign(name, std::move(op));
  if (platform.open_file) {
    for (auto& [name, op] : model_import::operations({application, platform.open_file}))
      operations.insert_or_assign(name, std::move(op));
  }
  // The portable backup of settings and dictionary, through the sync engine's local service.
  if (platform.open_file && platform.save_file) {
    portable::BackupServices backup;
    backup.local = [sync]() -> std::expected<std::shared_ptr<account_sync::local::Service>, std::string> {
      auto portable = sync();
      if (!portable) return std::unexpected(std::string("unavailable"));
      auto engine = TRY(portable::sync_engine(*portable));
      // The service lives as long as the engine that holds it.
      return std::shared_ptr<account_sync::local::Service>(engine, &engine->service());
    };
    backup.on_main = [application](const std::function<void()>& show, std::stop_token stop) {
      return application->windows
          .post_and_wait(show, {*application->clock, base::Clock::Instant::max(), std::move(stop)})
          .has_value();
    };
    backup.open_dialog = platform.open_file;
    backup.save_dialog = platform.save_file;
    backup.emit = [application](std::string_view kind) { portable::emit(application->windows, kind); };
    backup.wake = [sync] {
      if (auto portable = sync()) portable->wake();
    };
    backup.sync_status = [sync, application]() -> std::expected<base::json::Value, std::string> {
      auto portable = sync();
      if (!portable) return std::unexpected(std::string("unavailable"));
      auto engine = TRY(portable::sync_engine(*portable));
      auto accounts = application->state ? application->state->accounts : nullptr;
      auto current = accounts ? portable::signed_in(*accounts) : std::nullopt;
      if (!current) return portable::sync_status(*engine, std::nullopt);
      return portable::sync_status(*engine, account_sync::sync::AccountRef{current->first.project_id, current->first.uid});
    };
    backup.clock = application->clock;
    for (auto& [name, op] : portable::backup_operations(std::move(backup))) operations.insert_or_assign(name, std::move(op));
  }
  {
    // The sync commands: joining, the controls, turning a category off and resolving conflicts.
    auto client = account_sync::firestore::client();
    for (auto& [name, op] : portable::sync_operations(portable::desktop_sync_services(
             sync,
             [application]() -> std::shared_ptr<account::link::Account> {
               return application->state ? application->state->accounts : nullptr;
             },
             portable::Endpoint{.client = client ? *client : nullptr},
             [application](std::string_view kind) { portable::emit(application->windows, kind); })))
      operations.insert_or_assign(name, std::move(op));
  }
  {
    auto delivery_services = std::make_shared<delivery::Services>();
    delivery_services->clipboard = platform.clipboard;
    delivery_services->keys = platform.paste;
    delivery_services->modes = mode_results(service);
    delivery_services->replacement_valid = [reader](std::string_view session) { return reader->valid(session); };
    delivery_services->forget_context = [reader](std::string_view session) {
      reader->forget_later(std::string(session));
    };
    if (platform.accessibility)
      delivery_services->secure_field = [accessibility = platform.accessibility](const delivery::Target& target) {
        return platform::accessibility::secure_field(*accessibility, target.pid);
      };
    auto delivery_ops = delivery::operations(application, std::move(delivery_services));
    for (auto& [name, op] : delivery_ops) operations.insert_or_assign(name, std::move(op));
  }
  // The account commands find the service the set-up step makes before the first window.
  for (auto& [name, op] : sign_in::operations([weak = std::weak_ptr<Application>(application)] {
         auto locked = weak.lock();
         return locked ? locked->account : nullptr;
       }))
    operations.insert_or_assign(name, std::move(op));
  auto dispatcher = std::make_shared<Dispatcher>(std::move(operations), runtime);

  platform::shell::Options options{
      std::string(identity::kCurrent),
      !prepared->launch.root.has_value(),
      std::string(security::kScheme),
      (prepared->root / "WebView").native(),
      platform.test_script,
      platform.executable.empty() ? std::string() : (platform.executable.parent_path() / "web-process").native()};
  auto windows = platform.make_shell(options, shell_callbacks(application, dispatcher, requests));
  // From here on the owner holds the application's parts; this frame keeps none of them, so that
  // the owner's order is the order in which they end.
  Desktop desktop(std::move(application), std::move(requests));
  desktop.attach(std::move(dispatcher));
  runtime.reset();
  service.reset();
  router.reset();
  if (!windows) return fail(args, platform, kShellFailed);
  if (!*windows) return 0;  // the running instance was asked to show itself
  desktop.attach(std::move(*windows));
  const auto& app = desktop.application();
  app->keyboard = platform.keyboard;
  app->frontmost = platform.frontmost;
  if (platform.message) {
    // Not waited for: the dialog runs on the main thread once the caller has moved on.
    app->message = [windows = app->windows, message = platform.message](std::string title, std::string text) {
      (void)windows.post([message, title = std::move(title), text = std::move(text)] { message(title, text); });
    };
  }
  if (platform.hotkeys) {
    // Hotkeys arrive on the platform's thread and are handled on the main thread. The handler holds
    // no reference to the application, so it is never the one that ends it.
    app->hotkeys = platform.hotkeys([windows = app->windows, weak = std::weak_ptr<Application>(app)](
                                        const platform::keys::Hotkey& hotkey, bool pressed) {
      (void)windows.post([weak, hotkey, pressed] {
        if (auto held = weak.lock()) global_shortcut(held, hotkey, pressed);
      });
    });
  }

  (void)app->windows.post([&] {
    auto done = setup(app, prepared->launch);
    if (done) return;
    base::log::error(fmt::format("set-up failed: {}", done.error()));
    if (app->probe) {
      (void)storage::atomic_json(app->root / "probe.json", R"({"startup":false})");
    } else {
      platform.alert(kSetupFailed);
    }
    app->windows.exit(2);
  });
  const int status = app->windows.run();
  desktop.shutdown();
  if (restart_requested->load()) {
    base::log::error(fmt::format("restart after the update failed: {}", updater::restart(platform.executable, args)));
    return 1;
  }
  return status;
}

}  // namespace shell
