// The settings object of one local API service: the transcription settings document
// (`settings.json` in the state folder), the provider key store, the one managed local speech
// runtime, the cloud endpoints and the in-memory record of cloud key tests. It answers what the
// settings are, whether this is a first run, and what the setup screens show. Nothing else writes
// the settings document.
//
// Reads never wait for a save; saves run one after another. Shared by reference counting; every
// operation may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/api/account_sync/note.h"
#include "apps/api/desktop_settings/catalog.h"
#include "apps/api/desktop_settings/cloud_check.h"
#include "apps/api/desktop_settings/credentials.h"
#include "apps/api/desktop_settings/layout.h"
#include "apps/api/local_stt/hardware.h"
#include "apps/api/local_stt/managed/runtime.h"
#include "apps/api/transcription/error.h"
#include "apps/api/transcription/request.h"
#include "base/clock.h"
#include "base/json/document.h"

namespace desktop_settings {

using cloud_check::CheckOutcome;
using Fingerprint = std::array<unsigned char, 32>;

// The SHA-256 of the key's bytes, kept as bytes.
Fingerprint fingerprint(std::string_view key);

struct CloudCheck {
  CheckOutcome outcome = CheckOutcome::unreachable;
  std::uint64_t checked_at_ms = 0;
};

enum class Mode { desktop, self_hosted };

struct RuntimeView {
  local_stt::hardware::Hardware hardware;
  local_stt::managed::execution::ExecutionView execution;
  base::json::Value worker;  // the runtime's WorkerState
  std::optional<std::string> problem;
  bool packaged = false;
  bool worker_executable_present = false;
  bool vulkan_library_present = false;
  bool ffmpeg_present = false;
  bool external_server = false;
  std::optional<std::string> models_dir;
};

struct ModelView {
  std::optional<catalog::ModelEvidence> smoke_tests;
  std::optional<catalog::CatalogModel> metadata;
  std::optional<std::string> compatibility_issue;
  std::string id;
  std::string display_name;
  std::string file_name;
  std::uint64_t bytes = 0;
  std::string sha256;
  std::string source_url;
  std::string source_name;
  std::string license;
  std::string notes;
  std::vector<transcription::InputLanguage> input_languages;
  local_stt::managed::WeightsState weights;
  bool selected = false;
  bool loaded = false;
};

struct CloudView {
  transcription::ProviderId provider = transcription::ProviderId::openai;
  std::vector<std::string> models;
  credentials::CredentialStatus credential = credentials::CredentialStatus::absent;
  std::optional<CloudCheck> check;
  bool verified = false;
  bool selected = false;
};

struct SetupView {
  Mode mode = Mode::self_hosted;
  bool first_run = true;
  transcription::Settings settings;
  RuntimeView runtime;
  std::vector<ModelView> models;
  std::vector<CloudView> cloud;
};

// The settings in force on a first run.
transcription::Settings default_settings();

class Setup {
 public:
  using Verifier = std::function<bool(transcription::ProviderId)>;
  using Validate = std::function<transcription::Result<void>(const transcription::TranscriptionOptions&)>;

  struct Options {
    credentials::Lookup env;                                // QUILLO_LOCAL_STT_URL
    std::shared_ptr<base::Clock> clock;                     // required: a missing clock fails a check
    std::shared_ptr<account_sync::ChangeCounter> changes;  // told of every saved change
    Validate validate;                                      // the capability check of settings
    cloud_check::Endpoints endpoints;
    local_stt::managed::ManagedRuntime::Options runtime;  // its clock required too
  };

  // Creates the state folder, reads `settings.json` (a document that cannot be used is ignored,
  // never reported or replaced until the next save), opens the managed runtime on the layout's
  // folders and hands it the saved local model. Blocking.
  static transcription::Result<std::shared_ptr<Setup>> open_with(Layout layout,
                                                                 std::shared_ptr<credentials::Credentials> keys,
                                                                 std::vector<local_stt::catalog::ModelSpec> models,
                                                                 Options options);

  transcription::Settings settings() const;
  bool first_run() const;
  // What the setup screens show, each part read on its own. Blocks on the key store.
  SetupView view(const Verifier& verified) const;
  // Checks and stores the settings and makes the runtime follow their local model; the settings
  // as stored (dictionary entries never are). Blocking; waits for an earlier save.
  transcription::Result<transcription::Settings> save(transcription::Settings settings);

  // Tests the provider's key in force and records the outcome; an error only without a key.
  // Blocks for the request.
  transcription::Result<void> check_cloud(transcription::ProviderId provider);
  // The last test's outcome when it was made with exactly `key`.
  std::optional<CloudCheck> recorded_check(transcription::ProviderId provider, std::string_view key) const;

  const std::shared_ptr<local_stt::managed::ManagedRuntime>& runtime() const { return runtime_; }
  const std::shared_ptr<credentials::Credentials>& credentials() const { return keys_; }
  const Layout& layout() const { return layout_; }

 private:
  struct CheckRecord {
    Fingerprint fingerprint{};
    CheckOutcome outcome = CheckOutcome::unreachable;
    std::uint64_t checked_at_ms = 0;
  };

  Setup(Layout layout, std::optional<transcription::Settings> held, std::shared_ptr<credentials::Credentials> keys,
        std::shared_ptr<local_stt::managed::ManagedRuntime> runtime, Options options);

  const Layout layout_;
  const std::filesystem::path settings_path_;
  const std::shared_ptr<credentials::Credentials> keys_;
  const std::shared_ptr<local_stt::managed::ManagedRuntime> runtime_;
  const Options options_;
  std::shared_ptr<base::Clock> clock_;
  mutable std::mutex settings_lock_;
  std::optional<transcription::Settings> settings_;
  std::mutex save_lock_;
  mutable std::mutex checks_lock_;
  std::map<transcription::ProviderId, CheckRecord> checks_;
};

}  // namespace desktop_settings

template <>
struct base::json::Enum<desktop_settings::Mode> {
  static constexpr std::array<std::string_view, 2> names = {"desktop", "self_hosted"};
};
template <>
struct base::json::Record<desktop_settings::CloudCheck> {
  using T = desktop_settings::CloudCheck;
  static constexpr std::string_view name = "CloudCheck";
  static constexpr auto fields =
      std::make_tuple(field("outcome", &T::outcome), field("checked_at_ms", &T::checked_at_ms));
};
template <>
struct base::json::Record<desktop_settings::RuntimeView> {
  using T = desktop_settings::RuntimeView;
  static constexpr std::string_view name = "RuntimeView";
  static constexpr auto fields = std::make_tuple(
      field("hardware", &T::hardware), field("execution", &T::execution), field("worker", &T::worker),
      field("problem", &T::problem, kNullWhenAbsent), field("packaged", &T::packaged),
      field("worker_executable_present", &T::worker_executable_present),
      field("vulkan_library_present", &T::vulkan_library_present), field("ffmpeg_present", &T::ffmpeg_present),
      field("external_server", &T::external_server), field("models_dir", &T::models_dir, kNullWhenAbsent));
};
template <>
struct base::json::Record<desktop_settings::ModelView> {
  using T = desktop_settings::ModelView;
  static constexpr std::string_view name = "ModelView";
  static constexpr auto fields = std::make_tuple(
      field("smoke_tests", &T::smoke_tests, kNullWhenAbsent), field("metadata", &T::metadata, kNullWhenAbsent),
      field("compatibility_issue", &T::compatibility_issue, kNullWhenAbsent), field("id", &T::id),
      field("display_name", &T::display_name), field("file_name", &T::file_name), field("bytes", &T::bytes),
      field("sha256", &T::sha256), field("source_url", &T::source_url), field("source_name", &T::source_name),
      field("license", &T::license), field("notes", &T::notes), field("input_languages", &T::input_languages),
      field("weights", &T::weights), field("selected", &T::selected), field("loaded", &T::loaded));
};
template <>
struct base::json::Record<desktop_settings::CloudView> {
  using T = desktop_settings::CloudView;
  static constexpr std::string_view name = "CloudView";
  static constexpr auto fields =
      std::make_tuple(field("provider", &T::provider), field("models", &T::models),
                      field("credential", &T::credential), field("check", &T::check, kNullWhenAbsent),
                      field("verified", &T::verified), field("selected", &T::selected));
};
template <>
struct base::json::Record<desktop_settings::SetupView> {
  using T = desktop_settings::SetupView;
  static constexpr std::string_view name = "SetupView";
  static constexpr auto fields =
      std::make_tuple(field("mode", &T::mode), field("first_run", &T::first_run), field("settings", &T::settings),
                      field("runtime", &T::runtime), field("models", &T::models), field("cloud", &T::cloud));
};
