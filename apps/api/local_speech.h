// The local speech provider as the pipeline's provider list holds it: the local runtime's
// LocalProvider behind the provider interface, with its readiness loop (a probe at once, then every
// 15 s, on a thread of its own that ends with this object and is always joined).
#pragma once

#include <memory>
#include <optional>

#include "apps/api/desktop_settings/layout.h"
#include "apps/api/local_stt/provider.h"
#include "apps/api/providers/provider.h"
#include "base/clock.h"
#include "base/runtime/loop_thread.h"

namespace api {

class LocalSpeech final : public providers::TranscriptionProvider {
 public:
  // `readiness_cadence` paces a background readiness probe on its own thread; none: no probes
  // (tests that drive readiness themselves).
  LocalSpeech(std::shared_ptr<local_stt::LocalProvider> provider, std::shared_ptr<base::Clock> readiness_cadence);
  ~LocalSpeech() override;

  const std::shared_ptr<local_stt::LocalProvider>& local() const { return provider_; }

  providers::ProviderInfo info() const override;
  bool automatic_retry(const transcription::ApiError& error) const override;
  bool automatic_retry_ready() const override;
  void clear_preview() override;
  transcription::Result<providers::PreviewResult> preview(const providers::SavedAudio& audio,
                                                          const transcription::TranscriptionOptions& options,
                                                          std::stop_token stop) override;
  transcription::Result<transcription::Transcript> transcribe(const providers::SavedAudio& audio,
                                                              const transcription::TranscriptionOptions& options,
                                                              std::stop_token stop) override;

 private:
  std::shared_ptr<local_stt::LocalProvider> provider_;
  // The loop reaches the managed runtime through the service, briefly holding it; when that hold
  // is the service's last, the service and this object end on the loop's own thread, which the
  // loop thread's owner then hands to the joiner rather than joining itself.
  std::optional<base::runtime::LoopThread> loop_;  // last: stopped and joined first
};

// The one local provider of a provider list. With a layout that is not packaged (a stand-alone
// service) or without one, a self-hosted server from the QUILLO_LOCAL_STT_ variables when they
// form a configuration (an unconfigured provider when it is refused); otherwise, and always when
// packaged, the managed runtime that `runtime` resolves. Fails only when no HTTP client can be built.
transcription::Result<std::shared_ptr<LocalSpeech>> local_adapter(
    const local_stt::Lookup& env, const transcription::Result<desktop_settings::Layout>& layout,
    local_stt::source::Managed runtime, local_stt::LocalProvider::Options options,
    std::shared_ptr<base::Clock> readiness_cadence);

}  // namespace api
