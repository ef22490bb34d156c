/*
 * Adapts the account sync engine to the desktop's Engine interface and opens it lazily. Portable
 * runs the opener made by open_engine under its mutex until one opening succeeds, then hands out
 * that same engine. SyncEngine forwards runs and sign-outs, turning account keys into the sync
 * library's form and its failures into EngineFailure. The cause of a failed opening goes to the
 * log, while callers get one fixed word.
 */
#include "apps/desktop/portable/portable.h"

#include "apps/api/account_sync/desktop/stores.h"
#include "apps/api/account_sync/local/service.h"
#include "apps/api/account_sync/sync/engine.h"
#include "base/log/log.h"

namespace shell::portable {
namespace {

account_sync::sync::AccountRef ref(const account::AccountKey& account) { return {account.project_id, account.uid}; }

// The alternatives are tried in turn and the remainder must be an ApiError: std::get throws
// std::bad_variant_access otherwise, so a new alternative of Failure needs its own line here. An
// ApiError keeps only its code as text, for example "invalid_request"; its message is dropped.
EngineFailure failure_of(const account_sync::sync::Failure& failure) {
  using namespace account_sync::sync;
  if (const auto* code = std::get_if<RemoteError>(&failure)) return {EngineFailure::Kind::remote, *code, {}};
  if (std::holds_alternative<failure::ConsentChanged>(failure)) return {EngineFailure::Kind::consent_changed, {}, {}};
  if (std::holds_alternative<failure::NotPreviewed>(failure)) return {EngineFailure::Kind::not_previewed, {}, {}};
  const auto& error = std::get<transcription::ApiError>(failure);
  return {EngineFailure::Kind::other, {}, std::string(base::json::enum_text(error.code))};
}

}  // namespace

std::expected<Ran, EngineFailure> SyncEngine::run(const account::AccountKey& account, std::uint64_t,
                                                  account_sync::sync::Remote& remote, Guard guard) {
  // The guard already carries the session generation: a run of an older session is superseded.
  auto ran = engine_->run(ref(account), remote, guard);
  if (!ran) return std::unexpected(failure_of(ran.error()));
  return *ran == account_sync::sync::Ran::skipped ? Ran::skipped : Ran::completed;
}

std::expected<void, EngineFailure> SyncEngine::signed_out(const account::AccountKey& account) {
  auto marked = engine_->signed_out(ref(account));
  if (!marked) return std::unexpected(failure_of(marked.error()));
  return {};
}

std::expected<std::shared_ptr<Engine>, std::string> Portable::engine() {
  std::lock_guard lock(engine_mutex_);
  if (engine_) return engine_;
  auto opened = open_(state_);
  // An opener may also succeed with a null pointer. That counts as a failure too, so an engine
  // returned from here is never null.
  if (!opened || !*opened) {
    base::log::warning("account sync: the engine did not open: " + (opened ? std::string("no engine") : opened.error()));
    return std::unexpected(std::string("unavailable"));
  }
  engine_ = std::move(*opened);
  return engine_;
}

Portable::Opener open_engine(std::shared_ptr<api::Service> service, std::shared_ptr<base::Clock> clock) {
  return [service = std::move(service), clock = std::move(clock)](
             const std::filesystem::path& state) -> std::expected<std::shared_ptr<Engine>, std::string> {
    auto settings = service->setup();
    if (!settings) return std::unexpected(settings.error().message);
    auto stores = account_sync::desktop::DesktopStores::of(*service);
    if (!stores) return std::unexpected(stores.error().message);
    const auto folder = state / "account-sync";
    auto local = account_sync::local::Service::open(
        folder, *stores, std::make_shared<account_sync::desktop::DesktopCapabilities>(std::move(*settings)));
    if (!local) return std::unexpected(local.error().message);
    // The clock is copied and not moved out, since Portable calls the same opener again after a
    // failure.
    auto engine = account_sync::sync::Engine::open(folder / "accounts", std::move(*local), clock);
    if (!engine) return std::unexpected(engine.error().message);
    return std::make_shared<SyncEngine>(std::move(*engine));
  };
}

}  // namespace shell::portable
