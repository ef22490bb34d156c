// The desktop's own stores behind the sync interfaces: the settings document of
// desktop_settings::Setup, the personal dictionary of the vocabulary store and, when it could be
// opened, the mode catalogue of the mode service. Each store is written through the service that
// owns it, so sync and imports meet the same checks, locks, atomic writes and local-change
// notifications as the API routes. A `store` is not atomic across the three documents: a failure
// leaves the earlier steps' writes in place (the local sync journal undoes them), and another
// task may save between two steps. Blocks on disk I/O; any thread.
#pragma once

#include <memory>
#include <string_view>

#include "apps/api/account_sync/portable/portable.h"
#include "apps/api/cleanup/modes/records.h"
#include "apps/api/cleanup/modes/store.h"
#include "apps/api/desktop_settings/setup.h"
#include "apps/api/service.h"
#include "apps/api/vocabulary/storage.h"

namespace account_sync::desktop {

// The JSON name of a mode kind ("regular", "super", "command").
std::string_view kind_name(cleanup::modes::ModeKind kind);

class DesktopStores : public portable::Stores {
 public:
  // `modes` may be null: modes then take no part.
  DesktopStores(std::shared_ptr<desktop_settings::Setup> settings,
                std::shared_ptr<vocabulary::storage::VocabularyStore> vocabulary,
                std::shared_ptr<cleanup::modes::store::ModeService> modes);

  // The stores of `service`: its settings object (whose opening error is the answer), its
  // dictionary store and its mode service when that opens (without it, no modes). Blocking.
  static transcription::Result<std::shared_ptr<DesktopStores>> of(api::Service& service);

  std::expected<portable::Local, transcription::ApiError> load() override;
  std::expected<void, transcription::ApiError> store(const portable::Local& before,
                                                     const portable::Local& after) override;

 private:
  transcription::Result<void> store_modes(const portable::Local& before, const portable::Local& after);

  const std::shared_ptr<desktop_settings::Setup> settings_;
  const std::shared_ptr<vocabulary::storage::VocabularyStore> vocabulary_;
  const std::shared_ptr<cleanup::modes::store::ModeService> modes_;
};

// Answers from the settings object's key reader and its managed local runtime. Blocks on the key
// store; any thread.
class DesktopCapabilities : public portable::Capabilities {
 public:
  explicit DesktopCapabilities(std::shared_ptr<desktop_settings::Setup> settings);

  portable::Availability transcription(const transcription::ModelSelection& selection) const override;
  portable::Availability cleanup(const transcription::ModelSelection& selection) const override;
  bool languages(const transcription::TranscriptionOptions& options) const override;

 private:
  bool has_key(transcription::ProviderId provider) const;

  const std::shared_ptr<desktop_settings::Setup> settings_;
};

}  // namespace account_sync::desktop
