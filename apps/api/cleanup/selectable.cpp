/*
 * Joins the built-in table and the stored custom models into one list, and judges single
 * selections against the same two sources. `discovery` reports key state but leaves nothing out
 * for a missing key; `validate` and `assignable` do not look at keys at all, so a model can pass
 * them and still be unconfigured.
 */
#include "apps/api/cleanup/selectable.h"

#include <algorithm>

#include "apps/api/cleanup/custom/rules.h"
#include "apps/api/cleanup/provider/builtin.h"
#include "apps/api/cleanup/provider/credential.h"

namespace cleanup::provider {

using transcription::ModelSelection;
using transcription::ProviderId;

Selectable::Selectable(std::shared_ptr<const custom::CustomModels> custom,
                       std::shared_ptr<const desktop_settings::credentials::CredentialSource> keys)
    : custom_(std::move(custom)), keys_(std::move(keys)) {}

std::vector<Choice> Selectable::discovery() const {
  std::vector<Choice> choices;
  // Each entry reads its provider's key anew, so a key saved meanwhile counts for later entries.
  for (const auto& row : builtin_models()) {
    Choice choice;
    choice.selection = {row.provider, std::string(row.model)};
    choice.configured = configured(*keys_, row.provider);
    choices.push_back(std::move(choice));
  }
  for (const auto& model : custom_->models()) {
    Choice choice;
    choice.selection = {model.provider, model.model};
    choice.configured = configured(*keys_, model.provider);
    // Fast comes first here, whereas a built-in row states balanced first.
    choice.custom = custom::Speeds{model.fast, model.balanced};
    choices.push_back(std::move(choice));
  }
  return choices;
}

transcription::Result<void> Selectable::validate(const ModelSelection& selection) const {
  if (selection.provider == ProviderId::local) {
    // Local ids are settled by this fixed list alone; custom models are not consulted for them.
    if (std::ranges::find(kLocalTextModels, selection.model) != kLocalTextModels.end()) return {};
    return std::unexpected(unsupported_model());
  }
  if (builtin(selection) || custom_->find(selection)) return {};
  return std::unexpected(unsupported_model());
}

transcription::Result<void> Selectable::assignable(const ModelSelection& selection) const {
  auto valid = validate(selection);
  // Without the provider test, an unknown local id would go on to the form check meant for cloud
  // ids.
  if (valid || selection.provider == ProviderId::local) return valid;
  // For openrouter, "other/unstored" passes here without being stored, while "unstored" does not.
  if (custom::well_formed(selection.provider, selection.model)) return {};
  return valid;
}

}  // namespace cleanup::provider
