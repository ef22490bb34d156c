#include "apps/api/service.h"

#include <atomic>

#include "apps/api/cleanup/cloud_text.h"
#include "apps/api/cleanup/modes/historical.h"
#include "apps/api/cleanup/selectable.h"
#include "apps/api/cleanup_jobs.h"
#include "apps/api/desktop_settings/layout.h"
#include "apps/api/language/catalog.h"
#include "apps/api/latency/trace.h"
#include "apps/api/local_speech.h"
#include "apps/api/providers/cloud/adapters.h"
#include "base/check.h"
#include "base/result.h"

namespace api {

namespace internal {

// The mode catalogue on the pipeline's mode folder, opened once.
struct ModeCatalogueCell {
  std::mutex opening;
  std::shared_ptr<cleanup::modes::store::ModeService> opened;

  transcription::Result<std::shared_ptr<cleanup::modes::store::ModeService>> open(
      const std::filesystem::path& dir, const std::shared_ptr<const cleanup::provider::Catalog>& models,
      const std::shared_ptr<account_sync::ChangeCounter>& changes) {
    std::lock_guard g(opening);
    if (!opened) opened = TRY(cleanup::modes::store::ModeService::open(dir, models, changes));
    return opened;
  }
};

// The local text models' store on the configured layout, opened by the first request that needs
// it, so a service that never uses a local model never opens it.
struct LocalTextCell {
  const transcription::Result<desktop_settings::Layout> layout;
  const std::shared_ptr<base::Clock> clock;
  std::mutex opening;
  std::shared_ptr<cleanup::local_text::TextStore> opened;

  transcription::Result<std::shared_ptr<cleanup::local_text::TextStore>> open() {
    std::lock_guard g(opening);
    if (!opened) {
      if (!layout) return std::unexpected(layout.error());
      cleanup::local_text::TextStore::Options options;
      options.clock = clock;
      opened = TRY(cleanup::local_text::TextStore::open(*layout, std::move(options)));
    }
    return opened;
  }
};

}  // namespace internal

namespace {

// No path when the layout cannot be resolved: the list is then empty and saves are refused.
std::shared_ptr<cleanup::custom::CustomModels> open_custom_models(const Config& config,
                                                                  std::shared_ptr<base::Clock> clock) {
  cleanup::custom::StoreOptions options;
  if (config.layout) options.path = config.layout->state_dir / "text-models.json";
  options.openrouter_base = std::string(cleanup::custom::kOpenRouterBase);
  options.clock = std::move(clock);
  return cleanup::custom::CustomModels::open(std::move(options));
}

}  // namespace

Service::Service(Config config, std::shared_ptr<base::Clock> clock, std::shared_ptr<base::Clock> cadence,
                 jobs::runtime::Providers providers, std::shared_ptr<platform::Keychain> keychain)
    : config_(std::move(config)),
      clock_(std::move(clock)),
      cadence_(std::move(cadence)),
      latency_(std::make_shared<latency::Tracker>(clock_)),
      providers_(std::move(providers)),
      credentials_(desktop_settings::credentials::key_source(config_.lookup(), config_.layout, keychain)),
      custom_models_(open_custom_models(config_, clock_)),
      text_models_(std::make_shared<cleanup::provider::Selectable>(custom_models_, credentials_)),
      modes_(std::make_shared<internal::ModeCatalogueCell>()),
      local_text_(std::make_shared<internal::LocalTextCell>(config_.layout, clock_)),
      keychain_(std::move(keychain)) {}

std::shared_ptr<Service> Service::create(Config config, std::shared_ptr<base::Clock> clock,
                                         std::shared_ptr<base::Clock> cadence, jobs::runtime::Providers providers,
                                         std::shared_ptr<platform::Keychain> keychain) {
  PZ_CHECK(clock != nullptr, "every service is given its clock");
  PZ_CHECK(cadence != nullptr, "every service is given its background cadence");
  return std::shared_ptr<Service>(new Service(std::move(config), std::move(clock), std::move(cadence),
                                              std::move(providers), std::move(keychain)));
}

transcription::Result<std::shared_ptr<jobs::runtime::Pipeline>> Service::pipeline() {
  std::lock_guard g(opening_);
  if (!pipeline_) pipeline_ = TRY(open_pipeline());
  return pipeline_;
}

transcription::Result<std::shared_ptr<cleanup::modes::store::ModeService>> Service::modes() {
  auto pipeline = TRY(this->pipeline());
  return modes_in(*pipeline);
}

transcription::Result<std::shared_ptr<cleanup::modes::store::ModeService>> Service::modes_in(
    const jobs::runtime::Pipeline& pipeline) {
  return modes_->open(pipeline.modes_dir(), text_models_, changes_);
}

namespace {

// The mode service as the pipeline's hand-off seam sees it: the two modules know nothing of each
// other, and this service joins them.
class RecordedModeRuns final : public jobs::runtime::RecordedModes {
 public:
  explicit RecordedModeRuns(std::shared_ptr<cleanup::modes::service::ModeService> runs) : runs_(std::move(runs)) {}
  std::expected<bool, transcription::ApiError> context_pending(const base::Uuid& recording_id) override {
    return runs_->context_pending(recording_id);
  }
  std::expected<void, transcription::ApiError> start_recorded(const base::Uuid& job_id) override {
    return runs_->start_recorded(job_id);
  }
  const std::shared_ptr<cleanup::modes::service::ModeService>& runs() const { return runs_; }

 private:
  std::shared_ptr<cleanup::modes::service::ModeService> runs_;
};

}  // namespace

transcription::Result<std::shared_ptr<cleanup::modes::service::ModeService>> Service::mode_runs() {
  auto pipeline = TRY(this->pipeline());
  auto modes = TRY(pipeline->mode_service());
  auto adapted = std::dynamic_pointer_cast<RecordedModeRuns>(modes);
  if (!adapted)
    return std::unexpected(transcription::failure(transcription::ErrorCode::not_implemented,
                                                  "Text modes are not available in this build.", transcription::Retry::no));
  return adapted->runs();
}

transcription::Result<std::shared_ptr<cleanup::local_text::TextStore>> Service::local_text() {
  return local_text_->open();
}

namespace {

// The local text models as the text client reaches them. It holds the store's cell, not the
// service: a mode run may still ask while the service is being destroyed.
class LocalText final : public cleanup::LocalGenerator {
 public:
  explicit LocalText(std::shared_ptr<internal::LocalTextCell> cell) : cell_(std::move(cell)) {}
  transcription::Result<std::string> generate(std::string_view model_id, std::string_view system,
                                              std::string_view user, std::stop_token stop) override {
    auto store = TRY(cell_->open());
    return store->generate(model_id, system, user, std::move(stop));
  }

 private:
  const std::shared_ptr<internal::LocalTextCell> cell_;
};

// A cloud text client that admits its requests through `work`, the local models behind `local_text`.
std::shared_ptr<cleanup::CloudText> text_client(const desktop_settings::cloud_check::BaseUrls& base_urls,
                                                std::shared_ptr<cleanup::custom::CustomModels> custom_models,
                                                std::shared_ptr<const desktop_settings::credentials::CredentialSource> keys,
                                                std::shared_ptr<base::Clock> clock, limits::work::WorkAccount work,
                                                std::shared_ptr<internal::LocalTextCell> local_text) {
  cleanup::CloudTextOptions text;
  text.bases = cleanup::text_bases(base_urls);
  text.custom_models = std::move(custom_models);
  text.keys = std::move(keys);
  text.clock = std::move(clock);
  text.budget = std::move(work);
  text.local = std::make_shared<LocalText>(std::move(local_text));
  return cleanup::CloudText::create(std::move(text));
}

// The mode service that runs a pipeline's modes, opened from what it is given by value. The
// pipeline calls it on its own threads, possibly while the service that made the pipeline is being
// destroyed or after it is gone (a caller may still hold the pipeline), so nothing here refers back
// to that service.
struct ModeRunsOpener {
  desktop_settings::cloud_check::BaseUrls base_urls;
  transcription::Result<limits::Limits> limits;
  std::shared_ptr<base::Clock> clock;
  std::shared_ptr<latency::Tracker> latency;
  std::shared_ptr<account_sync::ChangeCounter> changes;
  std::shared_ptr<const cleanup::provider::Catalog> text_models;
  std::shared_ptr<cleanup::custom::CustomModels> custom_models;
  std::shared_ptr<const desktop_settings::credentials::CredentialSource> credentials;
  std::shared_ptr<internal::ModeCatalogueCell> catalogue;
  std::shared_ptr<internal::LocalTextCell> local_text;

  transcription::Result<std::shared_ptr<cleanup::modes::service::ModeService>> open(
      jobs::runtime::Pipeline& pipeline) const {
    cleanup::modes::service::Options options;
    options.dir = pipeline.modes_dir();
    options.jobs = cleanup_jobs(pipeline.jobs());
    options.latency_file = pipeline.jobs()->latency_path();
    options.processor = text_client(base_urls, custom_models, credentials, clock, pipeline.work(), local_text);
    options.catalogue = TRY(catalogue->open(pipeline.modes_dir(), text_models, changes));
    options.models = text_models;
    options.budget = pipeline.budget();
    options.clock = clock;
    options.limits = limits;
    options.latency = latency;
    auto runs = TRY(cleanup::modes::service::ModeService::open_with(std::move(options)));
    pipeline.budget()->include(pipeline.modes_dir());
    return runs;
  }
};

}  // namespace

transcription::Result<std::shared_ptr<cleanup::CleanupService>> Service::cleanup() {
  auto pipeline = TRY(this->pipeline());
  std::lock_guard g(cleanup_opening_);
  if (cleanup_) return cleanup_;
  cleanup::CleanupService::Options options;
  options.jobs = cleanup_jobs(pipeline->jobs());
  options.provider = text_client(config_.base_urls, custom_models_, credentials_, clock_, pipeline->work(), local_text_);
  options.clock = clock_;
  options.validate = [models = std::make_shared<cleanup::provider::Selectable>(custom_models_, credentials_)](
                         const transcription::ModelSelection& selection) { return models->validate(selection); };
  options.limits = [limits = config_.limits] { return limits; };
  cleanup_ = TRY(cleanup::CleanupService::open(std::move(options)));
  return cleanup_;
}

transcription::Result<std::shared_ptr<desktop_settings::Setup>> Service::setup() {
  std::lock_guard g(setup_opening_);
  if (setup_) return setup_;
  auto env = config_.lookup();
  if (!config_.layout) return std::unexpected(config_.layout.error());
  const auto& layout = *config_.layout;
  auto keys = std::make_shared<desktop_settings::credentials::Credentials>(layout.state_dir / "credentials", env,
                                                                           keychain_);
  desktop_settings::Setup::Options options;
  options.env = env;
  options.clock = clock_;
  options.changes = changes_;
  options.validate = language::validate_capabilities;
  options.endpoints = desktop_settings::cloud_check::Endpoints::with(config_.base_urls);
  options.runtime.clock = clock_;
  // The application's runtime keeps the worker in line with the chosen local model by itself.
  options.runtime.reconcile_loop = true;
  setup_ = TRY(desktop_settings::Setup::open_with(std::move(layout), std::move(keys),
                                                  config_.local_models, std::move(options)));
  return setup_;
}

std::shared_ptr<desktop_settings::Setup> Service::opened_setup() {
  std::lock_guard g(setup_opening_);
  return setup_;
}

transcription::Result<std::shared_ptr<jobs::runtime::Pipeline>> Service::open_pipeline() {
  using jobs::runtime::Pipeline;
  // Read, never moved out of: the configuration serves every later opening too.
  if (!config_.layout) return std::unexpected(config_.layout.error());
  if (!config_.stored_upload_max) return std::unexpected(config_.stored_upload_max.error());
  if (!config_.limits) return std::unexpected(config_.limits.error());
  const auto& layout = *config_.layout;
  const auto upload = *config_.stored_upload_max;
  const auto& limits = *config_.limits;
  jobs::runtime::Options options;
  options.clock = clock_;
  options.cadence = cadence_;
  options.latency = latency_;
  options.silence = silence_;
  options.changes = changes_;
  options.pause_previews = [preview = preview_] { return preview->pause(); };
  options.batches.identity = [models = custom_models_] {
    return cleanup::modes::historical::historical_identity(*models);
  };
  // The pipeline opens the mode service itself on first use (its start hands over the succeeded
  // dictations), giving itself to the opener; this service is reached only through what the
  // opener holds by value.
  options.mode_service = [opener = ModeRunsOpener{config_.base_urls, config_.limits, clock_, latency_, changes_, text_models_,
                                                  custom_models_, credentials_, modes_, local_text_}](Pipeline& pipeline)
      -> std::expected<std::shared_ptr<jobs::runtime::RecordedModes>, transcription::ApiError> {
    return std::make_shared<RecordedModeRuns>(TRY(opener.open(pipeline)));
  };
  // Historical cleanups reach the mode service through a cell filled once the pipeline stands.
  // It holds no ownership: the batch runner that calls this is owned by the pipeline, which stops
  // and joins it before anything of its own goes, while an owning reference taken on the runner
  // could be the last one and destroy the pipeline on the very thread it must join.
  auto self = std::make_shared<std::atomic<Pipeline*>>(nullptr);
  options.batches.cleanup = [self, models = text_models_, clock = clock_](
                                const cleanup::modes::ModeProfile& profile, const std::string& raw_text,
                                const transcription::Vocabulary& vocabulary,
                                std::stop_token stop) -> transcription::Result<std::string> {
    auto* pipeline = self->load();
    if (!pipeline) return std::unexpected(cleanup::modes::service::storage());
    auto adapted = std::dynamic_pointer_cast<RecordedModeRuns>(TRY(pipeline->mode_service()));
    if (!adapted)
      return std::unexpected(transcription::failure(transcription::ErrorCode::not_implemented,
                                                    "Text modes are not available in this build.",
                                                    transcription::Retry::no));
    return cleanup::modes::historical::run(profile, raw_text, vocabulary, *adapted->runs()->processor(), *models,
                                           *clock, stop);
  };
  auto pipeline =
      TRY(Pipeline::open_shared(layout.data_dir, providers_, layout.state_dir / "modes", limits, upload, std::move(options)));
  self->store(pipeline.get());
  auto jobs = TRY(pipeline->jobs()->all());
  for (const auto& job : jobs)
    if (std::holds_alternative<transcription::job_status::Succeeded>(job.status))
      pipeline->process_recorded_mode(job.id);
  pipeline->start_worker();
  return pipeline;
}

std::shared_ptr<Service> with_cloud_providers(Config config, std::shared_ptr<base::Clock> clock,
                                              std::shared_ptr<base::Clock> cadence,
                                              std::shared_ptr<platform::Keychain> keychain) {
  PZ_CHECK(cadence != nullptr, "the readiness probe is given its clock");
  // The adapters exist before the service whose traces they write to; they reach it through a
  // cell filled once the service stands, and never keep it alive.
  struct Cell {
    std::mutex mutex;
    std::weak_ptr<latency::Tracker> tracker;
    std::shared_ptr<latency::Tracker> get() {
      std::lock_guard g(mutex);
      return tracker.lock();
    }
  };
  auto cell = std::make_shared<Cell>();
  // The local provider and the cloud uploads reach the service they belong to through this cell,
  // filled once it stands.
  struct ServiceCell {
    std::mutex mutex;
    std::weak_ptr<Service> service;
    std::shared_ptr<Service> get() {
      std::lock_guard g(mutex);
      return service.lock();
    }
  };
  auto owner = std::make_shared<ServiceCell>();
  providers::cloud::Hooks hooks;
  hooks.mark = [cell](const base::Uuid& recording, std::string_view stage) {
    if (auto tracker = cell->get()) latency::mark(tracker->traces, recording, stage);
  };
  hooks.detail = [cell](const base::Uuid& recording, std::string_view name, base::json::Value value) {
    if (auto tracker = cell->get()) latency::detail(tracker->traces, recording, name, std::move(value));
  };
  // Uploads send the prepared (or converted) copy with its long silences cut out, trimmed as the
  // local runtime trims, and the figures go to the table the job takes its audio preparation from.
  // When the copy cannot be trimmed the saved file goes as it is.
  hooks.trimmed = [owner, cell](const transcription::SavedAudio& audio)
      -> std::optional<providers::cloud::Hooks::Trimmed> {
    if (!audio.prepared) return std::nullopt;
    // The service is going away: the copy goes untrimmed, as nobody is left to read the figures.
    auto service = owner->get();
    if (!service) return providers::cloud::Hooks::Trimmed{audio.prepared->first, audio.prepared->second, nullptr};
    local_stt::silence::Context context;
    context.table = service->silence();
    context.latency.detail = [cell](const base::Uuid& recording, std::string_view name, base::json::Value value) {
      if (auto tracker = cell->get()) latency::detail(tracker->traces, recording, name, std::move(value));
    };
    auto copy = local_stt::silence::prepared_copy(
        context, local_stt::silence::PreparedSource{audio.metadata.id, audio.prepared->first, audio.prepared->second});
    if (!copy) return std::nullopt;
    auto kept = std::make_shared<local_stt::silence::PreparedCopy>(std::move(*copy));
    return providers::cloud::Hooks::Trimmed{kept->source().path, kept->source().length, kept};
  };
  auto keys = desktop_settings::credentials::key_source(config.lookup(), config.layout, keychain);
  auto list = providers::adapters(config.base_urls, std::move(keys), clock, std::move(hooks));
  // The local provider joins after the cloud ones; it reaches the managed runtime through the
  // settings object of the service it belongs to.
  local_stt::LocalProvider::Options local;
  local.clock = clock;
  local.latency.mark = [cell](const base::Uuid& recording, std::string_view stage) {
    if (auto tracker = cell->get()) latency::mark(tracker->traces, recording, stage);
  };
  local.latency.count = [cell](const base::Uuid& recording, std::string_view counter) {
    if (auto tracker = cell->get()) latency::count(tracker->traces, recording, counter);
  };
  local.latency.detail = [cell](const base::Uuid& recording, std::string_view name, base::json::Value value) {
    if (auto tracker = cell->get()) latency::detail(tracker->traces, recording, name, std::move(value));
  };
  local.set_warm = [cell](const base::Uuid& recording, std::string_view warmth) {
    if (auto tracker = cell->get())
      latency::measurements::set_warm(*tracker, recording, warmth == "warm" ? latency::measurements::Warm::warm
                                                                            : latency::measurements::Warm::unknown);
  };
  local.capabilities = language::validate_capabilities;
  local_stt::source::Managed managed{[owner]() -> std::shared_ptr<local_stt::managed::ManagedRuntime> {
    auto service = owner->get();
    if (!service) return nullptr;
    auto setup = service->opened_setup();
    return setup ? setup->runtime() : nullptr;
  }};
  if (auto adapter = local_adapter(config.lookup(), config.layout, std::move(managed), std::move(local), cadence))
    list.push_back(std::move(*adapter));
  auto service = Service::create(std::move(config), std::move(clock), std::move(cadence), std::move(list),
                                 std::move(keychain));
  {
    std::lock_guard g(cell->mutex);
    cell->tracker = service->latency();
  }
  {
    std::lock_guard g(owner->mutex);
    owner->service = service;
  }
  return service;
}

}  // namespace api
