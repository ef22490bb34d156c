#include "apps/api/providers/cloud/adapters.h"

namespace providers {

std::vector<std::shared_ptr<TranscriptionProvider>> adapters(const Lookup& env,
                                                             std::shared_ptr<const CredentialSource> keys,
                                                             std::shared_ptr<base::Clock> clock, cloud::Hooks hooks) {
  using transcription::ProviderId;
  auto base = [&env](ProviderId id) {
    const char* name = id == ProviderId::gemini ? "QUILLO_GEMINI_BASE_URL"
                       : id == ProviderId::grok ? "QUILLO_XAI_BASE_URL"
                                                : "QUILLO_OPENAI_BASE_URL";
    auto configured = env(name);
    return configured && !configured->empty() ? *configured : cloud::default_base(id);
  };
  return cloud::adapters_with(std::move(keys), base, std::move(clock),
                              std::move(hooks));
}

}  // namespace providers
