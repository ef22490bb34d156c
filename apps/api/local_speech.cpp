/*
 * Adapts a LocalProvider to the provider interface of the pipeline and decides which kind of
 * LocalProvider to build. Calls for transcription, previews and retries pass straight through to
 * the shared provider, while an optional background loop probes its readiness. The loop keeps only
 * a weak reference between probes, so it doesn't prolong the provider's life while it sleeps.
 */
#include "apps/api/local_speech.h"

#include "base/result.h"

namespace api {
namespace {

constexpr std::chrono::seconds kReadinessEvery{15};

}  // namespace

LocalSpeech::LocalSpeech(std::shared_ptr<local_stt::LocalProvider> provider,
                         std::shared_ptr<base::Clock> readiness_cadence)
    : provider_(std::move(provider)) {
  if (!readiness_cadence) return;
  // Runs after `provider_` is initialised, since the lambda takes its weak reference from that
  // member.
  loop_.emplace([weak = std::weak_ptr(provider_), cadence = std::move(readiness_cadence)](std::stop_token stop) {
    while (!stop.stop_requested()) {
      {
        // The inner scope drops the strong reference before the sleep. Held across it, the
        // provider could outlive its last owner by up to 15 seconds.
        auto strong = weak.lock();
        if (!strong) return;
        (void)strong->readiness(stop);
      }
      // A sleep that reports false ends the loop without another probe.
      if (!cadence->sleep_for(kReadinessEvery, stop)) return;
    }
  });
}

LocalSpeech::~LocalSpeech() = default;

providers::ProviderInfo LocalSpeech::info() const {
  auto info = provider_->info();
  providers::ProviderInfo out;
  out.execution_location = transcription::ExecutionLocation::self_hosted_server;
  out.configured = info.configured;
  out.available = info.ready;
  out.provider = transcription::ProviderId::local;
  return out;
}

bool LocalSpeech::automatic_retry(const transcription::ApiError& error) const { return provider_->automatic_retry(error); }
bool LocalSpeech::automatic_retry_ready() const { return provider_->automatic_retry_ready(); }
void LocalSpeech::clear_preview() { provider_->clear_preview(); }

transcription::Result<providers::PreviewResult> LocalSpeech::preview(const providers::SavedAudio& audio,
                                                                     const transcription::TranscriptionOptions& options,
                                                                     std::stop_token stop) {
  auto text = TRY(provider_->preview(audio, options, std::move(stop)));
  return providers::PreviewResult(std::move(text));
}

transcription::Result<transcription::Transcript> LocalSpeech::transcribe(const providers::SavedAudio& audio,
                                                                         const transcription::TranscriptionOptions& options,
                                                                         std::stop_token stop) {
  return provider_->transcribe(audio, options, std::move(stop));
}

transcription::Result<std::shared_ptr<LocalSpeech>> local_adapter(
    const local_stt::Lookup& env, const transcription::Result<desktop_settings::Layout>& layout,
    local_stt::source::Managed runtime, local_stt::LocalProvider::Options options,
    std::shared_ptr<base::Clock> readiness_cadence) {
  using local_stt::LocalProvider;
  options.env = env;
  std::shared_ptr<LocalProvider> provider;
  const bool packaged = layout.has_value() && layout->packaged;
  if (!packaged) {
    if (auto config = local_stt::LocalConfig::from_env(env)) {
      // `options` is copied here because the fallback on a refused configuration needs it again.
      auto configured = LocalProvider::create(std::move(*config), options);
      // A refused server configuration leaves the list with an unconfigured provider, whose every
      // request says no model is configured.
      provider = configured.has_value() ? std::move(*configured) : TRY(LocalProvider::create(std::nullopt, options));
    } else if (!layout.has_value()) {
      // With neither a layout nor a server configuration, the provider is unconfigured rather than
      // managed.
      provider = TRY(LocalProvider::create(std::nullopt, options));
    }
  }
  // Still empty here means a packaged layout, whose server variables were not even read, or an
  // unpackaged one without a complete server configuration.
  if (!provider) provider = TRY(LocalProvider::managed(std::move(runtime), std::move(options)));
  return std::make_shared<LocalSpeech>(std::move(provider), std::move(readiness_cadence));
}

}  // namespace api
