#include "apps/desktop/sign_in/account.h"

#include "apps/desktop/account/google/listener.h"
#include "apps/desktop/ipc/records.h"
#include "apps/desktop/sign_in/browser.h"

namespace shell::sign_in {

account::EventHook event_hook(std::function<void(std::string)> emit, std::function<void()> reveal) {
  return [emit = std::move(emit), reveal = std::move(reveal)](const account::Event& event) {
    emit(account::event_json(event));
    if (std::holds_alternative<account::SignInFinished>(event.kind)) reveal();
  };
}

account::google::Endpoints endpoints(const std::function<std::optional<std::string>(const char*)>& env,
                                     std::vector<std::string>& refused) {
  account::google::Endpoints out;
  const std::pair<const char*, std::string*> names[] = {{"PZ_SIGN_IN_AUTHORIZATION_URL", &out.authorization},
                                                        {"PZ_SIGN_IN_TOKEN_URL", &out.token},
                                                        {"PZ_SIGN_IN_IDENTITY_URL", &out.identity_toolkit},
                                                        {"PZ_SIGN_IN_SECURE_TOKEN_URL", &out.secure_token}};
  for (const auto& [name, slot] : names) {
    const auto value = env(name);
    if (!value) continue;
    if (auto accepted = account::google::endpoint_base(*value))
      *slot = std::move(*accepted);
    else
      refused.push_back(std::string(name) + " is neither https nor http on a loopback host");
  }
  return out;
}

account::cleanup::Bases cleanup_bases(const std::function<std::optional<std::string>(const char*)>& env,
                                      std::vector<std::string>& refused) {
  account::cleanup::Bases out;
  const auto read = [&](const char* name, std::optional<std::string> fallback, std::optional<std::string>& slot) {
    const auto value = env(name);
    if (!value && !fallback) return;
    slot = account::cleanup::checked_base(value.value_or(fallback.value_or("")));
    if (!slot) refused.push_back(std::string(name) + " is not https or http on a loopback host without user, query or fragment");
  };
  read("PZ_ACCOUNT_SERVICE_URL", std::nullopt, out.service);
  read("PZ_ACCOUNT_FIRESTORE_URL", std::string(account::cleanup::kFirestoreBase), out.firestore);
  return out;
}

void setup(Application& app, std::function<void(std::string_view)> startup_note) {
  const auto windows = app.windows;
  account::ServiceParts parts;
  parts.event_hook = event_hook(
      [windows](std::string json) { (void)records::emit(windows, records::AccountEvent{std::move(json)}); },
      [windows] { (void)windows.post([windows] { windows.show("main"); }); });
  parts.vault = account::vault::platform(app.keychain, app.root);
  const auto opener_program = app.opener;
  parts.browser_opener = [opener_program](const std::string& url) { return open_browser(opener_program, url); };
  // The system opener may wait until the browser exits: it gets threads of its own.
  account::google::ListenerOptions listener;
  listener.blocking = std::make_shared<base::runtime::ThreadPool>(2, "sign-in browser");
  parts.attempt = [listener](const account::google::Client& client, const account::BrowserOpener& opener,
                             std::stop_token stop) { return account::google::run_attempt(client, opener, stop, listener); };
  auto transport = account::google::Http::create();
  if (app.sign_in_config && transport)
    parts.client = std::make_shared<account::google::Client>(*app.sign_in_config, app.sign_in_endpoints,
                                                             std::move(transport), app.clock);
  parts.tasks = app.runtime;
  parts.cleanup_bases = app.account_service_bases;
  parts.cleanup_api = account::cleanup::Http::create();
  parts.task_hook = [windows](const account::cleanup::Task& task) {
    (void)records::emit(windows, records::AccountTask{base::json::to_text(task)});
  };
  parts.startup_note = std::move(startup_note);
  auto service = std::make_shared<account::Service>(std::move(parts));
  service->set_workspace(app.root / "Accounts");
  app.account = service;
  (void)app.runtime->post([service](std::stop_token) { service->start(); });
}

}  // namespace shell::sign_in
