/*
 * Builds the cloud provider list by choosing a base URL for each provider and leaving the
 * construction to cloud::adapters_with.
 */
#include "apps/api/providers/cloud/adapters.h"

namespace providers {

std::vector<std::shared_ptr<TranscriptionProvider>> adapters(const desktop_settings::cloud_check::BaseUrls& configured,
                                                             std::shared_ptr<const CredentialSource> keys,
                                                             std::shared_ptr<base::Clock> clock, cloud::Hooks hooks) {
  using transcription::ProviderId;
  // Captures `configured` by reference, which holds because adapters_with asks for each URL before
  // it returns and keeps only the resulting strings.
  auto base = [&configured](ProviderId id) {
    const auto& url = id == ProviderId::gemini ? configured.gemini
                      : id == ProviderId::grok ? configured.grok
                                               : configured.openai;
    // An unset URL falls back to the provider's public base.
    return url.value_or(cloud::default_base(id));
  };
  return cloud::adapters_with(std::move(keys), base, std::move(clock),
                              std::move(hooks));
}

}  // namespace providers
