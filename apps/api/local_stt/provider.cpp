/*
 * Decides whether a local speech worker can take a request, and with which configuration.
 * `current` turns the source into a configuration: a fixed one is returned as it is, a managed one
 * is assembled from whatever the runtime has loaded at that moment. `validate_options` checks a
 * request against it, `probe` asks the worker for its health, and `readiness` stores the time of
 * the last good probe for `ready_now`. When no configuration results, `unavailable` turns the
 * source or the runtime's state into a sentence for the user. The retry methods read the same
 * state to judge a failed job.
 */
#include "apps/api/local_stt/provider.h"

#include <fcntl.h>

#include <array>

#include "apps/api/local_stt/errors.h"
#include "base/check.h"
#include "base/fs/file.h"
#include "base/fs/status.h"
#include "base/http/url.h"
#include "base/json/codec.h"
#include "base/result.h"

namespace local_stt {
// The health answer of a worker; keys it does not name are ignored, a repeated key is refused.
struct Health {
  std::string status;
  std::optional<std::uint32_t> quillo_protocol;
  std::optional<bool> warm;
};

}  // namespace local_stt

template <>
struct base::json::Record<local_stt::Health> {
  using T = local_stt::Health;
  static constexpr std::string_view name = "Health";
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("status", &T::status), field("quillo_protocol", &T::quillo_protocol),
                                                 field("warm", &T::warm));
};

namespace local_stt {
namespace {

using transcription::ApiError;
using transcription::ErrorCode;
namespace worker = managed::worker;

constexpr std::chrono::seconds kReadyTrust{30};
constexpr std::chrono::seconds kProbeTimeout{5};
// A health answer above this size makes `probe` report an invalid answer, not an unreachable
// worker.
constexpr std::uint64_t kHealthLimit = 4'096;
constexpr std::size_t kMaxHints = 128;
// Limits the sum over all hints, not a single one.
constexpr std::size_t kMaxHintBytes = 4'096;

ApiError unavailable_sentence(std::string message) { return error(ErrorCode::provider_unavailable, std::move(message), true); }

// Picks the sentence by the state's type. The last branch takes every type not named before it and
// reads its `error`, so a new state without that member fails to compile until it gets a branch of
// its own.
ApiError managed_unavailable(const managed::WorkerState& state) {
  return std::visit(
      [](const auto& s) -> ApiError {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, worker::Idle>)
          return unavailable_sentence("No local model is loaded. Select one in Settings → Transcription, then retry the saved audio.");
        else if constexpr (std::is_same_v<S, worker::MissingRuntime>)
          return unavailable_sentence(
              "The bundled speech runtime is missing. Reinstall or update Pellwick Ziduvid, then retry the saved audio.");
        else if constexpr (std::is_same_v<S, worker::MissingWeights>)
          return unavailable_sentence(
              "The selected model has not been downloaded or verified. Open Settings → Transcription to prepare it, "
              "then retry the saved audio.");
        else if constexpr (std::is_same_v<S, worker::Starting>)
          return unavailable_sentence(
              "The local model is still starting. Wait for Ready in Settings → Transcription, then retry the saved audio.");
        else if constexpr (std::is_same_v<S, worker::Ready>)
          return unavailable_sentence(
              "The local speech worker stopped responding. Restart the model in Settings → Transcription, then retry "
              "the saved audio.");
        else if constexpr (std::is_same_v<S, worker::Stopping>)
          return unavailable_sentence("The local model is stopping. Wait for it to restart, then retry the saved audio.");
        else {
          // Codes not listed below end in the general sentence; "worker_exited", for example, gets
          // "failed to start".
          const std::string& code = s.error;
          if (code == "weights_missing" || code == "weights_changed_since_verification")
            return unavailable_sentence(
                "The local model file is missing or changed since verification. Verify it in Settings → "
                "Transcription, then retry the saved audio.");
          if (code == "gpu_unavailable" || code == "gpu_backend_not_used")
            return unavailable_sentence(
                "The local model could not start on the GPU. Choose Automatic or CPU in Settings → Transcription, "
                "then retry the saved audio.");
          if (code == "worker_start_timeout")
            return unavailable_sentence(
                "The local speech worker did not become ready before the startup deadline. Restart the model in "
                "Settings → Transcription; if this began after an update, update or reinstall Pellwick Ziduvid to "
                "repair its bundled runtime. Saved audio can be retried.");
          if (code == "worker_handshake_failed" || code == "worker_identity_mismatch")
            return unavailable_sentence(
                "The bundled speech worker could not complete its authentication handshake. Update or reinstall "
                "Pellwick Ziduvid to repair the runtime; your saved audio can be retried.");
          if (code == "worker_exited_during_startup")
            return unavailable_sentence(
                "The local speech worker exited while loading the model. Restart it in Settings → Transcription, "
                "then retry the saved audio.");
          return unavailable_sentence(
              "The local speech worker failed to start. Open Settings → Transcription for its runtime status, then "
              "retry the saved audio.");
        }
      },
      static_cast<const managed::WorkerState::variant&>(state));
}

// Looks only at whether a status can be had: a folder or an empty file counts as existing.
// `readable_nonempty_file` is the stricter check.
bool file_exists(const std::filesystem::path& path) {
  auto status = base::fs::file_status(path);
  return status.has_value();
}

std::optional<Health> parse_health(std::string_view body) {
  auto health = base::json::read<Health>(body);
  if (!health.has_value()) return std::nullopt;
  return std::move(*health);
}

}  // namespace

// Type and size come from the opened file, not from the path, so they describe the same file that
// is then read. The one-byte read catches files that open but cannot deliver data.
bool readable_nonempty_file(const std::filesystem::path& path) {
  auto file = base::fs::File::open_for_read(path);
  if (!file.has_value()) return false;
  auto status = file->status();
  if (!status.has_value() || status->type != base::fs::FileType::regular || status->size == 0) return false;
  std::array<char, 1> byte{};
  auto read = file->read(byte);
  return read.has_value() && *read == 1;
}

LocalProvider::LocalProvider(Source source, Options options, std::shared_ptr<base::http::Client> client)
    : source_(std::move(source)),
      clock_(std::move(options.clock)),
      latency_(std::move(options.latency)),
      set_warm_(std::move(options.set_warm)),
      detectors_(std::move(options.detectors)),
      silence_(options.silence ? std::move(options.silence) : std::make_shared<silence::Table>()),
      capabilities_(std::move(options.capabilities)),
      client_(std::move(client)) {
  PZ_CHECK(clock_ != nullptr, "the local provider is given its clock");
  // Without a lookup both limits keep the defaults from their declarations.
  if (options.env) {
    timeout_ = provider_timeout(options.env);
    max_audio_bytes_ = provider_max_audio_bytes(options.env);
  }
}

transcription::Result<std::shared_ptr<LocalProvider>> LocalProvider::create(std::optional<LocalConfig> config,
                                                                            Options options) {
  // A configuration is checked before the client is built, so a refused one is reported as such
  // even if the client could not be built either.
  if (config) {
    auto accepted = accept(*config);
    if (!accepted.has_value()) return std::unexpected(accepted.error());
  }
  base::http::ClientOptions client;
  client.connect_timeout = std::chrono::seconds(5);
  client.no_proxy = true;
  // Transcription answers are capped by their readers; this only bounds what the client buffers.
  client.max_answer_bytes = 1'048'576;
  auto built = base::http::Client::create(std::move(client));
  if (!built.has_value()) return std::unexpected(configuration_refused());
  Source source = config ? Source(source::Configured{std::move(*config)}) : Source(source::Unconfigured{});
  // The constructor is private, which `std::make_shared` cannot reach, so the object is created
  // with `new` here and in `managed`.
  return std::shared_ptr<LocalProvider>(new LocalProvider(std::move(source), std::move(options), std::move(*built)));
}

transcription::Result<std::shared_ptr<LocalProvider>> LocalProvider::managed(source::Managed runtime, Options options) {
  // Builds an unconfigured provider just to get its HTTP client, with the same client settings as
  // any other. The options are passed by copy because the real provider below still needs them;
  // the client is shared and outlives the temporary provider.
  auto plain = TRY(create(std::nullopt, options));
  return std::shared_ptr<LocalProvider>(
      new LocalProvider(Source(std::move(runtime)), std::move(options), plain->client_));
}

// Null in three cases: the source is not managed, its function is empty, or the function returns
// no runtime. Callers treat them alike unless they look at the source themselves.
std::shared_ptr<managed::ManagedRuntime> LocalProvider::runtime() const {
  const auto* m = std::get_if<source::Managed>(&source_);
  return m && m->runtime ? m->runtime() : nullptr;
}

// Nothing is cached for a managed source: each call asks the runtime again, so the result follows
// a change of model, port or token. Callers should take one copy and use it throughout a request,
// since two calls may differ.
std::optional<LocalConfig> LocalProvider::current() const {
  if (const auto* c = std::get_if<source::Configured>(&source_)) return c->config;
  auto rt = runtime();
  if (!rt) return std::nullopt;
  auto loaded = rt->loaded();
  // A loaded model is not enough; without a converter path there is no configuration either.
  if (!loaded || !rt->ffmpeg_path()) return std::nullopt;
  LocalConfig config;
  const bool parakeet = loaded->model == "parakeet-tdt-0-6b-v3";
  config.url = "http://127.0.0.1:" + std::to_string(loaded->port) + "/" +
               (parakeet ? "v1/audio/transcriptions" : "inference");
  config.model = loaded->model;
  config.model_path = loaded->weights_path;
  config.ffmpeg = *rt->ffmpeg_path();
  // The instance travels with the token so that `probe` can check that the answer comes from this
  // very worker.
  config.auth = managed::auth::WorkerAuth{loaded->token, loaded->instance};
  config.timeout = timeout_;
  config.max_audio_bytes = max_audio_bytes_;
  return config;
}

ApiError LocalProvider::unavailable() const {
  if (std::holds_alternative<source::Unconfigured>(source_))
    return unavailable_sentence(
        "No local transcription model is configured. Select a model in Settings → Transcription, then retry the "
        "saved audio.");
  if (std::holds_alternative<source::Configured>(source_)) return local_stt::unavailable();
  auto rt = runtime();
  // Having no runtime is reported like an idle one: no model is loaded.
  return managed_unavailable(rt ? rt->worker() : managed::WorkerState(worker::Idle{}));
}

// The first failing check decides the error, so the order is part of the behaviour. On success the
// caller gets the very configuration the options were checked against.
transcription::Result<LocalConfig> LocalProvider::validate_options(
    const transcription::TranscriptionOptions& options) const {
  const bool is_managed = std::holds_alternative<source::Managed>(source_);
  auto wrong_model = [] {
    return error(ErrorCode::invalid_request, "Select the configured local model alias.", false);
  };
  if (options.selection.provider != transcription::ProviderId::local) return std::unexpected(wrong_model());
  // Runs before the configuration is fetched, so an unsupported request gets this error even while
  // no model is loaded, instead of a retryable one.
  if (is_managed && capabilities_) {
    auto supported = capabilities_(options);
    if (!supported.has_value()) return std::unexpected(supported.error());
  }
  auto config = current();
  if (!config) return std::unexpected(unavailable());
  // The same mismatch has two meanings. A managed runtime can still load the selected model, so
  // the error is retryable; a configured server has one fixed model, so the request itself is
  // invalid.
  if (options.selection.model != config->model) {
    if (is_managed)
      return std::unexpected(unavailable_sentence(
          "The selected local model is not loaded. Open transcription setup to load it, then retry the saved audio."));
    return std::unexpected(wrong_model());
  }
  const bool preserve = std::holds_alternative<transcription::output_language::Preserve>(options.output_language);
  // Any output language other than preservation is refused for every model. The input language
  // matters for ivrit-turbo alone.
  if (!preserve || (config->model == "ivrit-turbo" && options.input_language != transcription::InputLanguage::he))
    return std::unexpected(error(ErrorCode::unsupported_capability,
                                 "This local model supports preservation only; ivrit-turbo requires Hebrew input.",
                                 false));
  std::size_t hint_bytes = 0;
  for (const auto& hint : options.vocabulary.hints) hint_bytes += hint.size();
  // Both limits are inclusive: 128 hints of 32 bytes make exactly 4096 bytes and pass, while one
  // more byte or one more hint is refused.
  if (options.vocabulary.hints.size() > kMaxHints || hint_bytes > kMaxHintBytes)
    return std::unexpected(
        error(ErrorCode::invalid_request, "Local vocabulary hints exceed 128 entries or 4096 bytes.", false));
  return std::move(*config);
}

bool LocalProvider::ready_now() const {
  std::lock_guard g(ready_mutex_);
  // False before the first good probe. The comparison is strict: a probe 29 seconds old still
  // counts, one exactly 30 seconds old does not.
  return ready_since_ && clock_->now() - *ready_since_ < kReadyTrust;
}

void LocalProvider::clear_ready() {
  std::lock_guard g(ready_mutex_);
  ready_since_.reset();
}

LocalProvider::Info LocalProvider::info() const {
  Info info;
  if (std::holds_alternative<source::Configured>(source_)) info.configured = true;
  // For a managed source this asks for the desired model, not the loaded one, so the provider
  // counts as configured while the worker is still starting. Other sources have no runtime and
  // keep the value set above.
  if (auto rt = runtime()) info.configured = rt->desired().has_value();
  info.ready = ready_now();
  return info;
}

// Tells whether a failed job may be retried without the user. Time-outs and failed inferences
// qualify for any source; an unavailable provider or an idempotency conflict qualifies only if the
// source's present state gives hope.
bool LocalProvider::automatic_retry(const ApiError& failure) const {
  if (!failure.retryable) return false;
  if (failure.code == ErrorCode::provider_timeout || failure.code == ErrorCode::provider_failed) return true;
  if (failure.code != ErrorCode::provider_unavailable && failure.code != ErrorCode::idempotency_conflict) return false;
  if (std::holds_alternative<source::Unconfigured>(source_)) return false;
  if (std::holds_alternative<source::Configured>(source_)) {
    auto config = current();
    return config && file_exists(config->model_path) && file_exists(config->ffmpeg);
  }
  auto rt = runtime();
  if (!rt) return false;
  auto state = rt->worker();
  // In these states the worker is up or in transition, so a later attempt can find it serving.
  if (std::holds_alternative<worker::Starting>(state) || std::holds_alternative<worker::Ready>(state) ||
      std::holds_alternative<worker::Stopping>(state))
    return true;
  // Start and exit failures may pass on a new attempt. Codes such as "gpu_unavailable" or
  // "weights_missing" return false, as do the idle state and missing files.
  if (const auto* failed = std::get_if<worker::Failed>(&state))
    return failed->error == "worker_exited" || failed->error == "worker_start_failed" ||
           failed->error == "worker_start_timeout" || failed->error == "worker_exited_during_startup";
  return false;
}

// False means a retry should wait because the worker is changing state. True does not promise a
// working worker: failed states and a source without a runtime also give true.
bool LocalProvider::automatic_retry_ready() const {
  auto rt = runtime();
  if (!std::holds_alternative<source::Managed>(source_)) return true;
  if (!rt) return true;
  auto state = rt->worker();
  if (std::holds_alternative<worker::Starting>(state) || std::holds_alternative<worker::Stopping>(state)) return false;
  // Idle with a desired model counts as not ready yet. Idle with none desired has nothing to wait
  // for, so the retry is not held back.
  if (std::holds_alternative<worker::Idle>(state)) return !rt->desired().has_value();
  return true;
}

// Checks both local files before any network traffic, so a missing model is reported as such even
// when the worker does not answer either. Takes the configuration as an argument and leaves
// ready-since to `readiness`.
Probe LocalProvider::probe(const LocalConfig& config, std::stop_token stop) {
  if (!readable_nonempty_file(config.model_path)) return Probe::model_file_unreadable;
  if (!readable_nonempty_file(config.ffmpeg)) return Probe::converter_unreadable;
  auto url = base::http::parse_url(config.url);
  if (!url) return Probe::worker_unreachable;
  base::http::Request request;
  // Keeps the host and port of the transcription address and replaces only its path.
  request.url = url->with_path("/health");
  request.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kProbeTimeout);
  request.max_answer_bytes = kHealthLimit;
  if (config.auth) request = config.auth->authorize(std::move(request));
  auto answer = client_->send(request, stop);
  if (!answer.has_value()) {
    // An oversized answer arrived, so the worker is there but said something it must not.
    return answer.error().kind == base::http::ErrorKind::too_large ? Probe::invalid_answer : Probe::worker_unreachable;
  }
  if (config.auth) {
    // Compared before the body is read: a healthy answer from another instance, such as a later
    // worker on the same port, must not count as ready.
    auto instance = answer->headers.find("x-quillo-instance");
    if (!instance || *instance != config.auth->instance) return Probe::invalid_answer;
  }
  auto health = parse_health(answer->body);
  if (!health) return Probe::invalid_answer;
  if (answer->status >= 200 && answer->status <= 299 && health->status == "ok") {
    std::lock_guard g(finalize_mutex_);
    // An absent value compares unequal, so a worker that omits either key is still ready but
    // clears the finalize target. Outcomes other than ready leave the target as it was.
    if (health->quillo_protocol == 1u && health->warm == true)
      finalize_target_ = config.url;
    else
      finalize_target_.reset();
    return Probe::ready;
  }
  // Status code and text must both match; a 503 with any other text is an invalid answer.
  if (answer->status == 503 && health->status == "loading model") return Probe::model_loading;
  return Probe::invalid_answer;
}

std::optional<Probe> LocalProvider::readiness(std::stop_token stop) {
  auto config = current();
  if (!config) {
    // Without a configuration an earlier good probe says nothing any more, so its time is dropped.
    clear_ready();
    return std::nullopt;
  }
  auto outcome = probe(*config, stop);
  // Locked only after the probe, which may block for seconds; `ready_now` would otherwise wait for
  // it. The stored time is thus that of the answer, not of the request.
  std::lock_guard g(ready_mutex_);
  if (outcome == Probe::ready)
    ready_since_ = clock_->now();
  else
    ready_since_.reset();
  return outcome;
}

std::optional<std::string> LocalProvider::finalize_target() const {
  std::lock_guard g(finalize_mutex_);
  return finalize_target_;
}

std::optional<ActivePreview> LocalProvider::active_preview() const {
  std::lock_guard g(active_mutex_);
  return active_;
}

void LocalProvider::set_active_preview(std::optional<ActivePreview> active) {
  std::lock_guard g(active_mutex_);
  active_ = std::move(active);
}

void LocalProvider::clear_preview() {
  {
    // The inner scope releases this mutex before the next is taken. The two are never held
    // together, so no lock order arises here, but another thread may briefly see one cache emptied
    // and the other not.
    std::lock_guard g(prefixes_mutex_);
    prefixes_ = prepared::Cache{};
  }
  std::lock_guard g(segments_mutex_);
  segments_ = segment_cache::SegmentCache{};
}

}  // namespace local_stt
