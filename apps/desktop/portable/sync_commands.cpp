/*
 * Serves the page's sync commands as functions over a SyncServices bundle, through whose callbacks
 * they reach the engine, the account and the remote. A command parses its arguments, checks the
 * calling window, gets the engine and then the account or a remote bound to it; TRY returns the
 * first refusal, so later steps do not run. Commands that change something then notify the page,
 * and some also wake the sync loop. desktop_sync_services builds the bundle from the application's
 * objects, and sync_operations maps command names to the functions.
 */
#include "apps/desktop/portable/sync_commands.h"

#include <utility>

#include "apps/desktop/ipc/records.h"
#include "apps/desktop/ipc/security.h"
#include "apps/desktop/portable/binding.h"
#include "apps/desktop/portable/sync_records.h"
#include "base/result.h"

namespace shell::portable {

namespace sync = account_sync::sync;
using Json = base::json::Value;

namespace {

using Engine = std::shared_ptr<sync::Engine>;

std::expected<sync::AccountRef, std::string> signed_in(const SyncServices& s) {
  auto account = s.signed_in();
  if (!account) return std::unexpected(std::string(kNotSignedIn));
  return std::move(*account);
}

// The answer carries the import id that `confirm` needs. Nothing is joined yet, so no notice is
// sent and no run is requested.
Answer preview(const SyncServices& s, const security::Caller& caller, const Json& json) {
  const auto args = TRY(records::read<SyncPreviewArgs>(json));
  TRY(security::window_only(caller, "main"));
  // Engine is the alias above, a shared pointer to the sync engine, not the interface in engine.h.
  // Holding it keeps the engine alive through the call.
  const Engine engine = TRY(s.engine());
  auto bound = TRY(s.remote());
  auto answer = engine->preview(*bound.remote, bound.account, args.categories, args.disposition);
  if (!answer) return std::unexpected(failure_text(answer.error()));
  return base::json::to_value(*answer);
}

Answer confirm(const SyncServices& s, const security::Caller& caller, const Json& json) {
  const auto args = TRY(records::read<SyncConfirmArgs>(json));
  TRY(security::window_only(caller, "main"));
  const Engine engine = TRY(s.engine());
  auto bound = TRY(s.remote());
  // `still` goes along with the remote so that the engine can check the account again during the
  // call. A failure returns before the notice and the wake.
  auto receipt = engine->confirm(*bound.remote, bound.account, bound.still, args.import_id, args.choices);
  if (!receipt) return std::unexpected(failure_text(receipt.error()));
  s.emit(kApplied);
  s.wake();
  return base::json::to_value(*receipt);
}

Answer control(const SyncServices& s, const security::Caller& caller, const Json& json) {
  const auto args = TRY(records::read<SyncControlArgs>(json));
  TRY(security::window_only(caller, "main"));
  const Engine engine = TRY(s.engine());
  const auto account = TRY(signed_in(s));
  transcription::Result<void> done;
  // Empty on purpose: `done` starts as success, so "now" falls through to the wake below, which
  // does the work. Matching is exact, so "Pause" ends in the last branch.
  if (args.action == "now") {
  } else if (args.action == "pause" || args.action == "resume") {
    // One call serves both words: "pause" passes true and "resume" passes false.
    done = engine->set_paused(account, args.action == "pause");
  } else if (args.action == "dismiss") {
    done = engine->dismiss_notices(account);
  } else {
    return std::unexpected(std::string(kUnknownSyncAction));
  }
  if (!done) return std::unexpected(std::move(done).error().message);
  s.wake();
  s.emit(kStatus);
  return nullptr;
}

// Unlike `control` and `resolve`, this needs a remote, because the consent is also switched off in
// the cloud. It requests no run afterwards.
Answer turn_off(const SyncServices& s, const security::Caller& caller, const Json& json) {
  const auto args = TRY(records::read<SyncTurnOffArgs>(json));
  TRY(security::window_only(caller, "main"));
  const Engine engine = TRY(s.engine());
  auto bound = TRY(s.remote());
  if (auto off = engine->turn_off(*bound.remote, bound.account, args.category); !off)
    return std::unexpected(failure_text(off.error()));
  s.emit(kStatus);
  return nullptr;
}

Answer resolve(const SyncServices& s, const security::Caller& caller, const Json& json) {
  const auto args = TRY(records::read<SyncResolveArgs>(json));
  TRY(security::window_only(caller, "main"));
  const Engine engine = TRY(s.engine());
  const auto account = TRY(signed_in(s));
  if (auto resolved = engine->resolve(account, args.id, args.choice); !resolved)
    return std::unexpected(std::move(resolved).error().message);
  s.wake();
  s.emit(kStatus);
  return nullptr;
}

}  // namespace

// The lambda names its return type because std::visit needs the same type from every branch. The
// last branch takes whatever is left, so a new alternative would compile and read as
// "not_previewed" until it gets its own branch.
std::string failure_text(const sync::Failure& failure) {
  return std::visit(
      [](const auto& f) -> std::string {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, transcription::ApiError>) return f.message;
        else if constexpr (std::is_same_v<F, sync::RemoteError>) return remote_kind(f);
        else if constexpr (std::is_same_v<F, sync::failure::ConsentChanged>) return "consent_changed";
        else return "not_previewed";
      },
      static_cast<const sync::Failure::variant&>(failure));
}

std::expected<Json, std::string> sync_status(sync::Engine& engine, const std::optional<sync::AccountRef>& account) {
  if (!account) return Json(nullptr);
  auto status = engine.status(*account);
  if (!status) return std::unexpected(std::move(status).error().message);
  return base::json::to_value(*status);
}

std::expected<std::shared_ptr<sync::Engine>, std::string> sync_engine(Portable& portable) {
  auto engine = portable.engine();
  if (!engine) return std::unexpected(std::move(engine).error());
  // NoSyncData also implements Engine but has no sync engine to hand over; for it the cast gives
  // null and the caller gets "unavailable".
  auto real = std::dynamic_pointer_cast<SyncEngine>(*engine);
  if (!real) return std::unexpected(std::string("unavailable"));
  return real->sync();
}

SyncServices desktop_sync_services(std::function<std::shared_ptr<Portable>()> portable,
                                   std::function<std::shared_ptr<account::link::Account>()> accounts,
                                   Endpoint endpoint, std::function<void(std::string_view kind)> emit) {
  const auto ref = [](const account::AccountKey& key) { return sync::AccountRef{key.project_id, key.uid}; };
  SyncServices s;
  s.engine = [portable]() -> std::expected<std::shared_ptr<sync::Engine>, std::string> {
    auto shared = portable();
    if (!shared) return std::unexpected(std::string("unavailable"));
    return sync_engine(*shared);
  };
  s.signed_in = [accounts, ref]() -> std::optional<sync::AccountRef> {
    auto service = accounts();
    if (!service) return std::nullopt;
    // Before `::` only namespaces, types and templates are looked up, so this names the namespace
    // despite the function's parameter `portable`.
    auto current = portable::signed_in(*service);
    if (!current) return std::nullopt;
    return ref(current->first);
  };
  s.remote = [accounts, endpoint = std::move(endpoint), ref]() -> std::expected<AccountRemote, std::string> {
    auto service = accounts();
    if (!service) return std::unexpected(std::string(kNotSignedIn));
    auto bound = TRY(portable::remote(service, endpoint));
    // Made from the account and generation that came with the remote, so the check and the remote
    // describe the same session.
    auto still = portable::still(service, bound.account, bound.generation);
    return AccountRemote{ref(bound.account), std::move(bound.remote), std::move(still)};
  };
  s.emit = std::move(emit);
  s.wake = [portable] {
    if (auto shared = portable()) shared->wake();
  };
  return s;
}

Operations sync_operations(SyncServices services) {
  // Each operation shares ownership of the services, so they live as long as any operation does.
  auto s = std::make_shared<const SyncServices>(std::move(services));
  Operations ops;
  ops["sync_preview"] = [s](const security::Caller& caller, const Json& args) { return preview(*s, caller, args); };
  ops["sync_confirm"] = [s](const security::Caller& caller, const Json& args) { return confirm(*s, caller, args); };
  ops["sync_control"] = [s](const security::Caller& caller, const Json& args) { return control(*s, caller, args); };
  ops["sync_turn_off"] = [s](const security::Caller& caller, const Json& args) { return turn_off(*s, caller, args); };
  ops["sync_resolve"] = [s](const security::Caller& caller, const Json& args) { return resolve(*s, caller, args); };
  return ops;
}

}  // namespace shell::portable
