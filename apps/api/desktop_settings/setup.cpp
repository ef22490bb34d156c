/*
 * Keeps the transcription settings in memory and in `settings.json`, makes the managed runtime
 * follow the local model chosen in them, and gathers the setup view. `open_with` reads the
 * document and hands its local choice to a newly opened runtime; `save` then changes file, memory
 * and runtime in that order under one lock. Readers take a second lock only long enough to copy
 * the settings, so they do not wait for a save's disk work. Results of cloud key tests live in
 * memory only, tied to the fingerprint of the tested key, and `view` shows one only while that key
 * is in force.
 */
#include "apps/api/desktop_settings/setup.h"

#include "apps/api/private_files/private_files.h"
#include "apps/api/transcription/envelope.h"
#include "base/check.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/result.h"
#include "base/sha256.h"

namespace desktop_settings {

using transcription::ApiError;
using transcription::ProviderId;
using transcription::Result;
using transcription::Settings;

namespace {

// The order of the cloud entries in the setup view: OpenAI is at index 0, Gemini at 1. `local` is
// left out because it has no key.
constexpr ProviderId kCloud[] = {ProviderId::openai, ProviderId::gemini, ProviderId::grok, ProviderId::openrouter};

std::vector<std::string> cloud_models(ProviderId provider) {
  switch (provider) {
    case ProviderId::openai:
      return {"gpt-transcribe", "gpt-4o-transcribe", "gpt-4o-mini-transcribe", "whisper-1"};
    case ProviderId::gemini:
      return {"gemini-3.8-flash"};
    case ProviderId::grok:
      return {"grok-voice-transcribe-2.0"};
    // OpenRouter ends here and is listed without models. So would a provider newly added to
    // `kCloud`, and because of the default the compiler would not warn about it.
    default:
      return {};
  }
}

// The model the runtime should want. Nothing means that a cloud provider is selected and no local
// model is needed.
std::optional<std::string> local_choice(const Settings& settings) {
  const auto& selection = settings.transcription.selection;
  if (selection.provider != ProviderId::local) return std::nullopt;
  return selection.model;
}

// False for a folder, and also when the status cannot be read.
bool regular_file(const std::filesystem::path& path) {
  auto status = base::fs::file_status(path);
  return status.has_value() && status->type == base::fs::FileType::regular;
}

// The held settings from `settings.json`, or nothing when the document cannot be used: a first run
// is the safe reading of a document this version does not understand, and the file stays for the
// user until a save replaces it.
std::optional<Settings> read_settings(const std::filesystem::path& path, const Setup::Validate& validate) {
  auto text = base::fs::read_file(path);
  if (!text.has_value()) return std::nullopt;
  auto envelope = base::json::read<transcription::Envelope<Settings>>(*text);
  if (!envelope.has_value()) return std::nullopt;
  // Settings that passed when they were saved are checked again, as the capabilities may have
  // changed since.
  if (validate && !validate(envelope->data.transcription).has_value()) return std::nullopt;
  // Moved explicitly: a member of a local object would otherwise be copied on return.
  return std::move(envelope->data);
}

}  // namespace

Fingerprint fingerprint(std::string_view key) {
  base::Sha256 hash;
  hash.update(key);
  return hash.finish();
}

// Built on request and never stored by reading them, so showing the defaults does not end the
// first run.
Settings default_settings() {
  Settings settings;
  settings.ui_language = transcription::TextLanguage::en;
  settings.transcription.selection = {ProviderId::local, "whisper-large-v3-turbo"};
  settings.transcription.input_language = transcription::InputLanguage::he;
  settings.transcription.output_language = transcription::output_language::Preserve{};
  settings.transcription.cleanup = transcription::cleanup_policy::Off{};
  return settings;
}

Result<std::shared_ptr<Setup>> Setup::open_with(Layout layout, std::shared_ptr<credentials::Credentials> keys,
                                                std::vector<local_stt::catalog::ModelSpec> models, Options options) {
  PZ_CHECK(options.clock != nullptr, "the settings are given their clock");
  // Comes first because the settings and the runtime's state are both kept in this folder. The
  // cause goes to the log, while the caller gets a general message and may retry.
  if (auto made = base::fs::make_private_dir(layout.state_dir); !made.has_value()) {
    base::fs::log_cause("opening the transcription settings", made.error());
    return std::unexpected(transcription::failure(
        transcription::ErrorCode::storage_failed,
        "Transcription settings storage is unavailable; previously saved choices were not intentionally removed.",
        transcription::Retry::yes));
  }
  auto held = read_settings(layout.state_dir / "settings.json", options.validate);

  local_stt::managed::RuntimeLayout runtime_layout;
  runtime_layout.models_dir = layout.models_dir;
  runtime_layout.state_dir = layout.state_dir;
  runtime_layout.runtime_dir = layout.runtime_dir;
  runtime_layout.ffmpeg_path = layout.ffmpeg_path;
  runtime_layout.startup_timeout = std::chrono::seconds(layout.startup_timeout.count());
  auto runtime =
      TRY(local_stt::managed::ManagedRuntime::open_with_catalog(std::move(runtime_layout), std::move(models),
                                                                options.runtime));

  // The saved local choice; a runtime that cannot take it now still opens.
  std::optional<std::string> desired = held ? local_choice(*held) : std::nullopt;
  // Both a refused guard and a failed `select` are passed over on purpose, so the screens still
  // open. On a first run `desired` is empty: the default model is not handed over until the user
  // saves it.
  if (auto guard = runtime->maintenance(); guard.has_value()) (void)guard->select(desired);

  // Plain `new`, because the constructor is private and `make_shared` could not call it.
  return std::shared_ptr<Setup>(
      new Setup(std::move(layout), std::move(held), std::move(keys), std::move(runtime), std::move(options)));
}

// Members are initialised in the order the class declares them. `settings_path_` and `clock_` read
// the members `layout_` and `options_`, not the parameters already moved from, so those two must
// stay declared first.
Setup::Setup(Layout layout, std::optional<Settings> held, std::shared_ptr<credentials::Credentials> keys,
             std::shared_ptr<local_stt::managed::ManagedRuntime> runtime, Options options)
    : layout_(std::move(layout)),
      settings_path_(layout_.state_dir / "settings.json"),
      keys_(std::move(keys)),
      runtime_(std::move(runtime)),
      options_(std::move(options)),
      clock_(options_.clock),
      settings_(std::move(held)) {}

Settings Setup::settings() const {
  std::lock_guard lock(settings_lock_);
  return settings_.value_or(default_settings());
}

bool Setup::first_run() const {
  std::lock_guard lock(settings_lock_);
  return !settings_.has_value();
}

Result<Settings> Setup::save(Settings settings) {
  if (options_.validate) TRY(options_.validate(settings.transcription));
  // Cleared before the write, so the file, the held copy and the returned settings all lack the
  // dictionary.
  settings.transcription.vocabulary = {};

  // Held to the end, so that file, memory and runtime all finish with the same save. Two saves
  // running together could otherwise leave one's file beside the other's model.
  std::lock_guard saving(save_lock_);
  const auto desired = local_choice(settings);
  std::optional<local_stt::managed::execution::Maintenance> guard;
  // Compared with what the runtime wants now, not with the last saved settings. After a stop has
  // cleared the wanted model, saving the same `whisper-tiny` again therefore counts as a change
  // and selects it anew. Going from one cloud provider to another compares nothing with nothing
  // and takes the other branch.
  if (desired != runtime_->desired()) {
    // Checked before anything is written, so a save never reports a failure after it took effect.
    if (desired && runtime_->catalogue_entry(*desired) == nullptr)
      return std::unexpected(transcription::failure(transcription::ErrorCode::invalid_request,
                                                    "Unknown local model.", transcription::Retry::no));
    // Taken before the write, so a busy runtime refuses the save while nothing has changed yet,
    // and kept until `select` below.
    guard.emplace(TRY(runtime_->maintenance()));
  } else {
    // The model stays, but a save is still refused during a recording.
    TRY(runtime_->guard_recording());
  }
  TRY(private_files::private_dir(layout_.state_dir));
  // Written before the held copy changes: if the write fails, readers go on seeing the old
  // settings.
  TRY(private_files::write_json(settings_path_, transcription::wrap(settings)));
  {
    std::lock_guard lock(settings_lock_);
    settings_ = settings;
  }
  // No guard means the local model is the same, and the runtime is left alone.
  if (guard) TRY(guard->select(desired));
  // Reached only by a save that went through. One that stores equal settings is counted too.
  if (options_.changes) options_.changes->note_local_change();
  return settings;
}

Result<void> Setup::check_cloud(ProviderId provider) {
  // Read once, so the request and the fingerprint belong to the same key even if it is replaced
  // meanwhile.
  auto key = keys_->read(provider);
  if (!key.has_value())
    return std::unexpected(transcription::failure(transcription::ErrorCode::provider_unavailable,
                                                  "No provider key is stored, so there is nothing to check.",
                                                  transcription::Retry::no));
  auto outcome = cloud_check::run(provider, key->value, options_.endpoints.of(provider));
  // Locked only after the request, so a slow service does not hold up the view. Of two tests of
  // one provider, the one that finishes last is kept.
  std::lock_guard lock(checks_lock_);
  checks_[provider] = CheckRecord{fingerprint(key->value), outcome, clock_->unix_ms()};
  return {};
}

std::optional<CloudCheck> Setup::recorded_check(ProviderId provider, std::string_view key) const {
  if (provider == ProviderId::local) return std::nullopt;
  CheckRecord record;
  {
    std::lock_guard lock(checks_lock_);
    auto it = checks_.find(provider);
    if (it == checks_.end()) return std::nullopt;
    // Copied out so that the hashing below runs without the lock.
    record = it->second;
  }
  // The record stays in the map, so going back to the tested key shows its result again.
  if (fingerprint(key) != record.fingerprint) return std::nullopt;
  return CloudCheck{record.outcome, record.checked_at_ms};
}

SetupView Setup::view(const Verifier& verified) const {
  SetupView out;
  // One copy serves both the `selected` marks and `out.settings`, so the two agree even if a save
  // comes in between.
  const auto current = settings();
  const auto& selection = current.transcription.selection;
  const auto loaded = runtime_->loaded();

  for (const auto& model : runtime_->models()) {
    ModelView m;
    if (const auto* evidence = catalog::evidence(model.id, model.sha256)) m.smoke_tests = *evidence;
    // Joined by id. A runtime model without an entry here is still listed, with null metadata and
    // no input languages.
    for (const auto& entry : catalog::models())
      if (entry.id == model.id) {
        m.metadata = entry;
        m.input_languages = entry.input_languages;
        break;
      }
    m.id = model.id;
    m.display_name = model.display_name;
    m.file_name = model.file_name;
    m.bytes = model.bytes;
    m.sha256 = model.sha256;
    m.source_url = model.source_url;
    m.source_name = model.source_name;
    m.license = model.license;
    m.notes = model.notes;
    m.weights = runtime_->weights(model.id);
    // `selected` comes from the settings and `loaded` from the runtime. They can differ, as when a
    // chosen model is not installed yet.
    m.selected = selection.provider == ProviderId::local && selection.model == model.id;
    m.loaded = loaded.has_value() && loaded->model == model.id;
    out.models.push_back(std::move(m));
  }

  for (ProviderId provider : kCloud) {
    CloudView c;
    c.provider = provider;
    c.models = cloud_models(provider);
    auto found = keys_->lookup(provider);
    c.credential = found.status;
    // The key is used only to find its record; the view itself carries just the credential's
    // status.
    if (found.key) c.check = recorded_check(provider, found.key->value);
    // An empty verifier counts as not verified, since calling an empty `std::function` would
    // throw.
    c.verified = verified ? verified(provider) : false;
    c.selected = selection.provider == provider;
    out.cloud.push_back(std::move(c));
  }

  out.mode = layout_.packaged ? Mode::desktop : Mode::self_hosted;
  out.first_run = first_run();
  out.settings = current;
  auto& r = out.runtime;
  r.hardware = local_stt::hardware::snapshot();
  r.execution = runtime_->execution();
  r.worker = base::json::to_value(runtime_->worker());
  r.problem = runtime_->runtime_problem();
  r.packaged = layout_.packaged;
  // Without a runtime folder this is false before the path is dereferenced. Only the file's
  // presence is tested, not whether it runs.
  r.worker_executable_present = layout_.runtime_dir && regular_file(*layout_.runtime_dir / "whisper-server");
  r.vulkan_library_present = layout_.runtime_dir && regular_file(*layout_.runtime_dir / "libggml-metal.dylib");
  r.ffmpeg_present = layout_.ffmpeg_path && regular_file(*layout_.ffmpeg_path);
  // That the variable is set is enough; its value is not looked at.
  r.external_server = !layout_.packaged && options_.env && options_.env("QUILLO_LOCAL_STT_URL").has_value();
  // A packaged application leaves this null and does not show the folder.
  if (!layout_.packaged) r.models_dir = credentials::lossy_text(layout_.models_dir);
  return out;
}

}  // namespace desktop_settings
