// The text models the user can pick: the ten built-ins, then the user's custom models in stored
// order, each marked configured when its provider's key is usable now. The two local text models
// are accepted by the checks but listed by the local-models route. Keys and custom models are read
// at every call. Blocks while the key source answers; any thread.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "apps/api/cleanup/custom/store.h"
#include "apps/api/cleanup/interfaces/provider.h"
#include "apps/api/desktop_settings/credentials.h"

namespace cleanup::provider {

// The local text models' ids.
inline constexpr std::array<std::string_view, 2> kLocalTextModels = {"qwen3-4b-instruct-2507-q4",
                                                                     "mistral-7b-instruct-v0-3-q4"};

class Selectable final : public Catalog {
 public:
  Selectable(std::shared_ptr<const custom::CustomModels> custom,
             std::shared_ptr<const desktop_settings::credentials::CredentialSource> keys);

  std::vector<Choice> discovery() const override;
  // Success for a local text model, a built-in or a stored custom model (exact provider and id);
  // otherwise `unsupported_model()`.
  transcription::Result<void> validate(const transcription::ModelSelection& selection) const;
  // `validate`, or any cloud id of the custom-model form: a mode may name a custom model that is
  // not (or no longer) stored.
  transcription::Result<void> assignable(const transcription::ModelSelection& selection) const override;

 private:
  std::shared_ptr<const custom::CustomModels> custom_;
  std::shared_ptr<const desktop_settings::credentials::CredentialSource> keys_;
};

}  // namespace cleanup::provider
