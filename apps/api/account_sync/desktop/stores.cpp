/*
 * Loads settings, dictionary and modes into one snapshot and writes back the parts that differ
 * between a before and an after snapshot: settings first, then dictionary, then modes. A snapshot
 * carries modes in a reduced form, so saving them reads the full catalogue again and patches the
 * active id and the super polish into it. The first step that fails ends the call. The capability
 * class saves nothing: it answers whether a chosen model can run, from the key reader, fixed model
 * lists and the local runtime.
 */
#include "apps/api/account_sync/desktop/stores.h"

#include <algorithm>
#include <array>
#include <string>
#include <variant>

#include "apps/api/language/catalog.h"
#include "base/json/codec.h"
#include "base/result.h"
#include "base/uuid.h"

namespace account_sync::desktop {

namespace {

using cleanup::modes::ModeKind;
using cleanup::modes::ModeProfile;
using cleanup::modes::ModeSettings;
using portable::Availability;
using transcription::ApiError;
using transcription::ProviderId;

// The super profile is the one named "super" of kind super, else the first of kind super.
template <class Profiles>
auto find_super(Profiles& profiles) {
  // The template lets one search serve both callers: to_portable passes const profiles, while
  // store_modes passes mutable ones and edits through the iterator. The end iterator means there
  // is no super profile.
  auto named = std::ranges::find_if(
      profiles, [](const ModeProfile& p) { return p.id == "super" && p.kind == ModeKind::super; });
  if (named != profiles.end()) return named;
  return std::ranges::find_if(profiles, [](const ModeProfile& p) { return p.kind == ModeKind::super; });
}

portable::Modes to_portable(const ModeSettings& settings) {
  portable::Modes modes;
  modes.active = settings.active;
  for (const auto& p : settings.profiles) modes.profiles.emplace_back(p.id, std::string(kind_name(p.kind)));
  // Without a super profile super_polish stays empty, and store_modes later reads that as "no
  // polish" when it compares snapshots.
  if (auto s = find_super(settings.profiles); s != settings.profiles.end())
    modes.super_polish = portable::SuperPolish{s->instructions, s->formatting};
  return modes;
}

ApiError mode_changed() {
  return transcription::failure(transcription::ErrorCode::idempotency_conflict,
                                "This mode changed. Reload before saving.", transcription::Retry::no);
}

// The cloud speech models each provider offers for transcription.
bool offers(ProviderId provider, std::string_view model) {
  static constexpr std::array<std::string_view, 4> openai = {"gpt-transcribe", "gpt-4o-transcribe",
                                                             "gpt-4o-mini-transcribe", "whisper-1"};
  switch (provider) {
    case ProviderId::openai:
      return std::ranges::find(openai, model) != openai.end();
    case ProviderId::gemini:
      return model == "gemini-3.8-flash";
    case ProviderId::grok:
      return model == "grok-voice-transcribe-2.0";
    // transcription() answers for these two providers before it asks here, so this case only
    // completes the switch.
    case ProviderId::local:
    case ProviderId::openrouter:
      return false;
  }
  return false;
}

}  // namespace

std::string_view kind_name(ModeKind kind) {
  const auto& names = base::json::Enum<ModeKind>::names;
  // The kind's number is the index, so the names must stand in enumerator order. A number past the
  // table gives an empty view instead of a read out of bounds.
  const auto at = static_cast<std::size_t>(kind);
  return at < names.size() ? names[at] : std::string_view{};
}

DesktopStores::DesktopStores(std::shared_ptr<desktop_settings::Setup> settings,
                             std::shared_ptr<vocabulary::storage::VocabularyStore> vocabulary,
                             std::shared_ptr<cleanup::modes::store::ModeService> modes)
    : settings_(std::move(settings)), vocabulary_(std::move(vocabulary)), modes_(std::move(modes)) {}

transcription::Result<std::shared_ptr<DesktopStores>> DesktopStores::of(api::Service& service) {
  auto setup = TRY(service.setup());
  // Sync goes on without modes when the catalogue cannot be had, rather than not at all.
  auto modes = service.modes();
  return std::make_shared<DesktopStores>(std::move(setup), service.vocabulary(),
                                         modes.has_value() ? std::move(*modes) : nullptr);
}

std::expected<portable::Local, ApiError> DesktopStores::load() {
  portable::Local local;
  if (modes_) local.modes = to_portable(TRY(modes_->settings()));
  local.settings = settings_->settings();
  // Entries stored without an identity come back with one, so this read can also write the
  // dictionary file.
  local.vocabulary = TRY(vocabulary_->load());
  return local;
}

std::expected<void, ApiError> DesktopStores::store(const portable::Local& before, const portable::Local& after) {
  // Comparing the JSON text means only what the codec writes counts as a change. A refused save
  // returns here, before the dictionary and the modes are touched.
  if (base::json::to_text(before.settings) != base::json::to_text(after.settings)) TRY(settings_->save(after.settings));
  if (base::json::to_text(before.vocabulary) != base::json::to_text(after.vocabulary)) {
    // No expected tag: sync's own journal, not a tag, guards this write.
    TRY(vocabulary_->save_if(std::nullopt, after.vocabulary));
  }
  // An after snapshot without modes means "leave them alone", not "delete them".
  if (modes_ && after.modes) TRY(store_modes(before, after));
  return {};
}

transcription::Result<void> DesktopStores::store_modes(const portable::Local& before, const portable::Local& after) {
  const auto& next = *after.modes;
  // With no modes in the before snapshot there is nothing to compare with, so the active id counts
  // as changed, and the polish does if the new snapshot has one.
  const bool active_changed = !before.modes || before.modes->active != next.active;
  const bool polish_changed = before.modes ? before.modes->super_polish != next.super_polish
                                           : next.super_polish.has_value();
  if (!active_changed && !polish_changed) return {};

  // The patch goes onto the catalogue as it stands now, because the snapshot holds only ids, kinds
  // and one polish. Building the catalogue from the snapshot would lose the rest of each profile.
  ModeSettings current = TRY(modes_->settings());
  if (active_changed && current.active != next.active &&
      std::ranges::any_of(current.profiles, [&](const ModeProfile& p) { return p.id == next.active; }))
    current.active = next.active;
  if (polish_changed) {
    auto super = find_super(current.profiles);
    // Returning before the save also drops an active id patched just above, so a conflict leaves
    // the catalogue as it was.
    if (super == current.profiles.end()) return std::unexpected(mode_changed());
    // When the new snapshot has no polish but the old one had, the super profile keeps its present
    // text and the save still runs.
    if (next.super_polish) {
      super->instructions = next.super_polish->instructions;
      super->formatting = next.super_polish->formatting;
    }
  }
  // Saved even when nothing above changed, so the catalogue's revision check still speaks.
  TRY(modes_->save(std::move(current)));
  return {};
}

DesktopCapabilities::DesktopCapabilities(std::shared_ptr<desktop_settings::Setup> settings)
    : settings_(std::move(settings)) {}

bool DesktopCapabilities::has_key(ProviderId provider) const {
  // No credential reader at all counts as no key.
  return settings_->credentials() && settings_->credentials()->read(provider).has_value();
}

Availability DesktopCapabilities::transcription(const transcription::ModelSelection& selection) const {
  switch (selection.provider) {
    case ProviderId::openrouter:
      return Availability::unsupported;
    case ProviderId::local: {
      const auto& runtime = settings_->runtime();
      // The null test must come first, since the lookup goes through the runtime. A missing
      // runtime therefore reads as an unknown model.
      if (!runtime || runtime->catalogue_entry(selection.model) == nullptr) return Availability::unknown_model;
      return std::holds_alternative<local_stt::managed::weights::Installed>(runtime->weights(selection.model))
                 ? Availability::ready
                 : Availability::model_not_installed;
    }
    case ProviderId::openai:
    case ProviderId::gemini:
    case ProviderId::grok:
      // The model is judged before the key: "whisper-2" on openai is unknown_model with or without
      // a key, and "whisper-1" without one is missing_key.
      if (!offers(selection.provider, selection.model)) return Availability::unknown_model;
      return has_key(selection.provider) ? Availability::ready : Availability::missing_key;
  }
  return Availability::unsupported;
}

Availability DesktopCapabilities::cleanup(const transcription::ModelSelection& selection) const {
  // Local cleanup gets this answer for every model, even one whose weights are installed, because
  // the runtime is not asked.
  if (selection.provider == ProviderId::local) return Availability::model_not_installed;
  // The model name is not checked here, so with a key any name is ready. Openrouter also comes
  // this way, though transcription() calls it unsupported.
  return has_key(selection.provider) ? Availability::ready : Availability::missing_key;
}

bool DesktopCapabilities::languages(const transcription::TranscriptionOptions& options) const {
  return language::validate_capabilities(options).has_value();
}

}  // namespace account_sync::desktop
