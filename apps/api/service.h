// The root of one local API service: its configuration, read once by the program that makes it;
// its clock; the per-service tables (latency traces and measurements, silence summaries, the
// local-change counter); and its transcription pipeline, opened on first use. Everything the routes
// reach goes through one Service, so a process can hold several side by side (tests do), and each
// program makes its own at start. Thread-safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "apps/api/account_sync/note.h"
#include "apps/api/cleanup/custom/store.h"
#include "apps/api/cleanup/interfaces/provider.h"
#include "apps/api/cleanup/local_text/store.h"
#include "apps/api/cleanup/modes/service.h"
#include "apps/api/cleanup/modes/store.h"
#include "apps/api/cleanup/service.h"
#include "apps/api/config.h"
#include "apps/api/desktop_settings/credentials.h"
#include "apps/api/desktop_settings/setup.h"
#include "apps/api/jobs/runtime.h"
#include "apps/api/latency/active.h"
#include "apps/api/limits/limits.h"
#include "apps/api/local_stt/silence.h"
#include "apps/api/preview_routes.h"
#include "apps/api/vocabulary/storage.h"
#include "base/clock.h"
#include "platform/keychain.h"

namespace api {

namespace internal {
struct ModeCatalogueCell;
struct LocalTextCell;
}  // namespace internal

class Service {
 public:
  // `clock` is required; so is `cadence`, which paces the storage budget's background
  // re-measurement (real time in the programs, as for the readiness probe below). `providers` are
  // the speech providers the pipeline will hold. `keychain` holds the provider keys the shell
  // saved; without one keys come from the environment alone. Cannot fail: a bad configuration is
  // reported by the requests that need it.
  static std::shared_ptr<Service> create(Config config, std::shared_ptr<base::Clock> clock,
                                         std::shared_ptr<base::Clock> cadence,
                                         jobs::runtime::Providers providers = {},
                                         std::shared_ptr<platform::Keychain> keychain = nullptr);

  const Config& config() const { return config_; }
  const std::shared_ptr<base::Clock>& clock() const { return clock_; }
  const std::shared_ptr<latency::Tracker>& latency() const { return latency_; }
  const std::shared_ptr<local_stt::silence::Table>& silence() const { return silence_; }
  const std::shared_ptr<account_sync::ChangeCounter>& changes() const { return changes_; }
  // The live preview's slot and record: the preview routes, history deletion and the desktop's
  // in-process preview share them.
  const std::shared_ptr<api::preview::State>& preview() const { return preview_; }
  // The personal dictionary's store on the configured file; every reader and writer of the
  // dictionary shares it, and so its lock.
  const std::shared_ptr<vocabulary::storage::VocabularyStore>& vocabulary() const { return vocabulary_; }
  // Where cloud providers take their keys: the environment, then the keychain items of the
  // configured data root. Reads afresh on every call of `read`; any thread.
  const std::shared_ptr<const desktop_settings::credentials::CredentialSource>& credentials() const {
    return credentials_;
  }

  // The pipeline on the configured data folder, opened (with crash recovery and its worker
  // started) by the first call; later calls get the same one. A failed opening is this caller's
  // answer and is tried again by the next. Blocks while another caller opens it; any thread.
  transcription::Result<std::shared_ptr<jobs::runtime::Pipeline>> pipeline();

  // The settings object on the configured layout (settings, key store, the managed local runtime),
  // opened by the first call; a failed opening is this caller's answer and is tried again by the
  // next, so a passing fault (a full disk at start) does not last until a restart. Blocks while
  // another caller opens it; any thread.
  transcription::Result<std::shared_ptr<desktop_settings::Setup>> setup();
  // The settings object when an earlier call opened it, without opening it. Any thread.
  std::shared_ptr<desktop_settings::Setup> opened_setup();

  // The user's custom text models, on `text-models.json` in the configured State folder.
  const std::shared_ptr<cleanup::custom::CustomModels>& custom_models() const { return custom_models_; }
  // The text models that modes may name and list.
  const std::shared_ptr<const cleanup::provider::Catalog>& text_models() const { return text_models_; }
  // The mode service in the pipeline's mode folder, opened by the first call after the pipeline
  // opened (so the pipeline's folder lock covers it); an error of either opening is this caller's
  // answer and is tried again by the next. Blocks while another caller opens it; any thread.
  transcription::Result<std::shared_ptr<cleanup::modes::store::ModeService>> modes();
  // The mode service that runs modes: the pipeline's, opened by its first use (the pipeline's
  // start hands it the succeeded dictations). Errors as for `modes`.
  transcription::Result<std::shared_ptr<cleanup::modes::service::ModeService>> mode_runs();
  // The local text models' store on the configured layout, opened by the first call; a failed
  // opening is this caller's answer and is tried again by the next. Blocks while another caller
  // opens it; any thread.
  transcription::Result<std::shared_ptr<cleanup::local_text::TextStore>> local_text();
  // The job cleanup service on the pipeline's job store, with a cloud text client of its own that
  // admits its requests through the pipeline's work account; opened (repairing cleanups an earlier
  // process left pending) by the first call after the pipeline opened. An error of either opening
  // is this caller's answer and is tried again by the next. Blocks while another caller opens it.
  transcription::Result<std::shared_ptr<cleanup::CleanupService>> cleanup();

 private:
  Service(Config config, std::shared_ptr<base::Clock> clock, std::shared_ptr<base::Clock> cadence,
          jobs::runtime::Providers providers,
          std::shared_ptr<platform::Keychain> keychain);
  transcription::Result<std::shared_ptr<jobs::runtime::Pipeline>> open_pipeline();
  transcription::Result<std::shared_ptr<cleanup::modes::store::ModeService>> modes_in(
      const jobs::runtime::Pipeline& pipeline);

  const Config config_;
  const std::shared_ptr<base::Clock> clock_;
  const std::shared_ptr<base::Clock> cadence_;
  const std::shared_ptr<latency::Tracker> latency_;
  const std::shared_ptr<local_stt::silence::Table> silence_ = std::make_shared<local_stt::silence::Table>();
  const std::shared_ptr<account_sync::ChangeCounter> changes_ = std::make_shared<account_sync::ChangeCounter>();
  const std::shared_ptr<api::preview::State> preview_ = std::make_shared<api::preview::State>(clock_);
  const std::shared_ptr<vocabulary::storage::VocabularyStore> vocabulary_ =
      std::make_shared<vocabulary::storage::VocabularyStore>(config_.vocabulary_path, changes_);
  const jobs::runtime::Providers providers_;
  const std::shared_ptr<const desktop_settings::credentials::CredentialSource> credentials_;
  std::mutex opening_;
  std::shared_ptr<jobs::runtime::Pipeline> pipeline_;
  const std::shared_ptr<cleanup::custom::CustomModels> custom_models_;
  const std::shared_ptr<const cleanup::provider::Catalog> text_models_;
  // Opened on first use. The pipeline's mode runs and their text client share these cells and may
  // outlive this service, so each carries its own lock and refers to nothing else here.
  const std::shared_ptr<internal::ModeCatalogueCell> modes_;
  const std::shared_ptr<internal::LocalTextCell> local_text_;
  std::mutex cleanup_opening_;
  std::shared_ptr<cleanup::CleanupService> cleanup_;
  const std::shared_ptr<platform::Keychain> keychain_;
  std::mutex setup_opening_;
  std::shared_ptr<desktop_settings::Setup> setup_;
};

// A service holding the cloud speech adapters, which report their latency stages into the
// service's traces, and the local one. Base URLs come from `config`; keys from the key store (the
// environment, then `keychain` when there is one). `clock` is the service's; `cadence`, required,
// paces the local provider's background readiness probe and the storage budget's re-measurement
// (real time in the programs, so a test that drives `clock` by hand finds no timer of ours among
// its deadlines).
std::shared_ptr<Service> with_cloud_providers(Config config, std::shared_ptr<base::Clock> clock,
                                              std::shared_ptr<base::Clock> cadence,
                                              std::shared_ptr<platform::Keychain> keychain = nullptr);

}  // namespace api
