// One local transcription from the provider call to the transcript: admission (maintenance hold,
// option checks, the inference permit), the worker's readiness, and the two roads audio takes to
// the worker: a prepared 16 kHz copy through the windowed flow, any other container converted
// (in process for PCM16 WAV, else by the converter) and sent whole or window by window.
#include <atomic>
#include <functional>
#include <thread>

#include "apps/api/local_stt/conversion/conversion.h"
#include "apps/api/local_stt/conversion/run.h"
#include "apps/api/local_stt/errors.h"
#include "apps/api/local_stt/inference.h"
#include "apps/api/local_stt/mixed.h"
#include "apps/api/local_stt/pcm.h"
#include "apps/api/local_stt/phrase.h"
#include "apps/api/local_stt/provider.h"
#include "base/fs/status.h"
#include "base/result.h"
#include "base/runtime/loop_thread.h"
#include "base/sync/semaphore.h"

namespace local_stt {
namespace {

using transcription::ApiError;
using transcription::ErrorCode;
using transcription::Result;
namespace worker = managed::worker;

constexpr std::chrono::milliseconds kPermitStep{50};
constexpr std::uint64_t kTranscriptLimit = 1'048'576;
constexpr std::uint64_t kCommitMargin = 3'200;

// A stop token that fires when the caller stops or `timeout` passes on `clock`, whichever is
// first; `fired` tells the time-out apart. A time-out beyond what the clock can hold is none.
class Deadline {
 public:
  Deadline(base::Clock& clock, std::chrono::seconds timeout, std::stop_token outer)
      : link_(std::move(outer), [this] { source_.request_stop(); }) {
    if (timeout > std::chrono::hours(24 * 365 * 100)) return;
    timer_ = base::runtime::LoopThread("speech deadline", [this, &clock, at = clock.now() + timeout](std::stop_token own) {
      if (clock.sleep_until(at, own)) {
        fired_ = true;
        source_.request_stop();
      }
    });
  }
  std::stop_token token() const { return source_.get_token(); }
  bool fired() const { return fired_; }

 private:
  std::stop_source source_;
  std::atomic<bool> fired_{false};
  std::stop_callback<std::function<void()>> link_;
  base::runtime::LoopThread timer_;  // last: stopped and joined first
};

ApiError busy_worker() {
  return error(ErrorCode::provider_unavailable,
               "The local speech worker is busy with another transcription. Saved audio can be retried when it "
               "finishes.",
               true);
}

ApiError readiness_error(Probe outcome, const ApiError& otherwise) {
  switch (outcome) {
    case Probe::model_file_unreadable:
      return error(ErrorCode::provider_unavailable,
                   "The selected local model file is missing or unreadable. Verify it in Settings → Transcription, "
                   "then retry the saved audio.",
                   false);
    case Probe::converter_unreadable:
      return error(ErrorCode::provider_unavailable,
                   "The bundled audio converter is missing or unreadable. Reinstall or update Pellwick Ziduvid, then "
                   "retry the saved audio.",
                   false);
    case Probe::invalid_answer:
      return error(ErrorCode::provider_unavailable,
                   "The local speech worker returned an invalid or unauthenticated health response. Update Pellwick "
                   "Ziduvid to repair its bundled runtime, then retry the saved audio.",
                   false);
    default:
      return otherwise;
  }
}

std::optional<Probe> outcome_of(const managed::WorkerState& state) {
  if (std::holds_alternative<worker::MissingWeights>(state)) return Probe::model_file_unreadable;
  if (std::holds_alternative<worker::MissingRuntime>(state)) return Probe::converter_unreadable;
  if (std::holds_alternative<worker::Failed>(state)) return Probe::worker_unreachable;
  if (std::holds_alternative<worker::Starting>(state) || std::holds_alternative<worker::Stopping>(state))
    return Probe::model_loading;
  return std::nullopt;
}

Result<void> append_checked(std::string& text, std::string_view piece) {
  if (text.size() + piece.size() >= kTranscriptLimit) return std::unexpected(invalid_response());
  append_phrase(text, piece);
  return {};
}

inference::Worker worker_of(const LocalConfig& config) { return inference::Worker{config.url, config.model, config.auth}; }

}  // namespace

void LocalProvider::mark(const base::Uuid& recording, std::string_view name) const {
  if (latency_.mark) latency_.mark(recording, name);
}
void LocalProvider::count(const base::Uuid& recording, std::string_view name) const {
  if (latency_.count) latency_.count(recording, name);
}
void LocalProvider::detail(const base::Uuid& recording, std::string_view name, base::json::Value value) const {
  if (latency_.detail) latency_.detail(recording, name, std::move(value));
}

Result<std::string> LocalProvider::infer(const LocalConfig& config, const transcription::TranscriptionOptions& options,
                                         const base::Uuid& recording, std::string wav, std::optional<Range> window,
                                         bool preview, std::stop_token stop) {
  inference::InferInput input;
  input.window = window;
  input.recording_id = recording;
  input.preview = preview;
  input.extended = finalize_target() == config.url;
  inference::InferHooks hooks;
  hooks.latency = latency_;
  hooks.detectors = detectors_;
  std::optional<segment_cache::Key> key;
  if (preview) key = segment_cache::key(recording, config, options, wav);
  input.wav = std::move(wav);
  if (preview) {
    // The window the preview works on, for a final pass that starts meanwhile; cleared however the
    // inference ends.
    hooks.begin_preview = [this, window, recording, key]() -> std::shared_ptr<void> {
      ActivePreview active;
      if (window) {
        active.start = window->start;
        active.end = window->end;
      }
      active.recording = recording;
      if (key) active.key = *key;
      set_active_preview(window ? std::optional(active) : std::nullopt);
      return std::shared_ptr<void>(nullptr, [this](void*) { set_active_preview(std::nullopt); });
    };
  }
  return inference::infer(*client_, worker_of(config), options, std::move(input), hooks, std::move(stop));
}

void LocalProvider::finalize(const LocalConfig& config, std::stop_token stop) {
  if (finalize_target() != config.url) return;
  inference::finalize(*client_, worker_of(config), std::move(stop));
}

Result<void> LocalProvider::ensure_ready(std::stop_token stop) {
  if (ready_now()) return {};
  auto config = current();
  std::optional<Probe> outcome;
  if (!config) {
    clear_ready();
    if (auto rt = runtime()) outcome = outcome_of(rt->worker());
  } else {
    outcome = readiness(std::move(stop));
  }
  if (outcome == Probe::ready) return {};
  const ApiError otherwise = unavailable();
  return std::unexpected(outcome ? readiness_error(*outcome, otherwise) : otherwise);
}

Result<transcription::Transcript> LocalProvider::transcribe(const transcription::SavedAudio& audio,
                                                            const transcription::TranscriptionOptions& options,
                                                            std::stop_token stop) {
  const bool is_managed = std::holds_alternative<source::Managed>(source_);
  auto rt = runtime();
  std::optional<std::shared_lock<base::sync::TrySharedLock>> hold;
  if (rt) hold = TRY(rt->share_maintenance());
  auto config = TRY(validate_options(options));
  const auto& id = audio.metadata.id;

  bool warm = false;
  if (rt) {
    auto loaded = rt->loaded();
    warm = loaded && loaded->model == config.model && ready_now();
  }
  if (set_warm_) set_warm_(id, warm ? "warm" : "unknown");
  mark(id, "final_requested");
  detail(id, "model", config.model);
  if (is_managed && rt) {
    auto state = rt->worker();
    if (const auto* ready = std::get_if<worker::Ready>(&state)) detail(id, "backend", ready->backend);
  }

  const bool retained = retainable(config, options, audio);
  if (retained)
    mark(id, "matching_preview_retained");
  else
    finalize(config, stop);

  std::optional<base::sync::Permit> slot;
  while (!(slot = base::sync::Permit::try_take(permit))) {
    if (!clock_->sleep_for(kPermitStep, stop))
      return std::unexpected(error(ErrorCode::interrupted, "The transcription was stopped; saved audio is retained.", true));
    if (!retained) finalize(config, stop);
  }
  mark(id, "provider_slot_acquired");

  Result<transcription::Transcript> result;
  {
    Deadline deadline(*clock_, config.timeout, stop);
    result = execute(config, audio, options, false, deadline.token());
    if (!result.has_value() && deadline.fired()) result = std::unexpected(timed_out());
  }
  if (!result.has_value()) {
    clear_ready();
    const auto code = result.error().code;
    if (rt && (code == ErrorCode::provider_timeout || code == ErrorCode::provider_failed)) rt->inference_failed();
  }
  return result;
}

Result<std::string> LocalProvider::preview(const transcription::SavedAudio& audio,
                                           const transcription::TranscriptionOptions& options, std::stop_token stop) {
  auto rt = runtime();
  std::optional<std::shared_lock<base::sync::TrySharedLock>> hold;
  if (rt) hold = TRY(rt->share_maintenance());
  auto config = TRY(validate_options(options));
  auto slot = base::sync::Permit::try_take(permit);
  if (!slot) return std::unexpected(busy_worker());
  {
    std::lock_guard g(segments_mutex_);
    segments_.mark(audio.metadata.id, clock_->now());
  }
  Deadline deadline(*clock_, config.timeout, stop);
  auto result = execute(config, audio, options, true, deadline.token());
  if (!result.has_value()) return std::unexpected(deadline.fired() ? timed_out() : result.error());
  return std::move(result->raw_text);
}

Result<transcription::Transcript> LocalProvider::execute(const LocalConfig& config,
                                                         const transcription::SavedAudio& audio,
                                                         const transcription::TranscriptionOptions& options,
                                                         bool preview, std::stop_token stop) {
  const auto& id = audio.metadata.id;
  bool recent = preview;
  if (!recent) {
    std::lock_guard g(segments_mutex_);
    recent = segments_.recent(id, clock_->now());
  }
  TRY(ensure_ready(stop));

  std::string text;
  if (audio.prepared) {
    auto saved = base::fs::file_status(audio.path);
    if (!saved.has_value() || saved->type != base::fs::FileType::regular) return std::unexpected(audio_missing());
    const auto expected = audio.metadata.byte_length;
    if (preview ? saved->size < expected : saved->size != expected) return std::unexpected(audio_missing());
    const auto& [path, length] = *audio.prepared;
    if (preview) {
      text = TRY(prepared_text(config, options, id, path, length, true, stop));
    } else {
      silence::Context context{silence_, latency_, detectors_};
      auto copy = TRY(silence::prepared_copy(context, silence::PreparedSource{id, path, length}));
      text = TRY(prepared_text(config, options, id, copy.source().path, copy.source().length, false, stop));
    }
  } else {
    auto format = conversion::input_format(audio.metadata.mime_type);
    if (!format) return std::unexpected(conversion::unsupported_container());
    auto canonical = base::fs::canonical(audio.path);
    if (!canonical.has_value()) return std::unexpected(audio_missing());
    auto saved = base::fs::file_status(*canonical);
    if (!saved.has_value() || saved->type != base::fs::FileType::regular || saved->size == 0)
      return std::unexpected(audio_missing());
    if (saved->size != audio.metadata.byte_length)
      return std::unexpected(error(ErrorCode::audio_not_saved, "Saved audio length does not match its metadata.", false));
    if (saved->size > config.max_audio_bytes) return std::unexpected(audio_too_large());
    auto converted = TRY(pcm::convert(audio.path, config.max_audio_bytes));
    std::string pcm;
    if (converted) {
      pcm = std::move(*converted);
    } else {
      auto command = conversion::command(config.ffmpeg, *format, *canonical);
      pcm = TRY(conversion::run(command, std::chrono::duration_cast<std::chrono::milliseconds>(config.timeout),
                             config.max_audio_bytes, stop));
    }
    if (pcm.empty() || pcm.size() % 2 != 0) return std::unexpected(invalid_response());
    if (!preview) pcm = silence::prepare(silence::Context{silence_, latency_, detectors_}, id, pcm);
    if (recent || options.input_language == transcription::InputLanguage::mixed) {
      if (pcm.empty() || pcm.size() % 2 != 0) return std::unexpected(invalid_response());
      text = TRY(windows(config, audio, options, pcm, recent, preview, stop));
    } else {
      auto wav = mixed::wav(pcm);
      if (wav.size() <= 11 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0)
        return std::unexpected(error(ErrorCode::provider_failed,
                                     "Audio conversion did not produce WAV data; saved audio is retained.", true));
      text = TRY(infer(config, options, id, std::move(wav), std::nullopt, preview, stop));
    }
  }
  transcription::Transcript transcript;
  transcript.raw_text = std::move(text);
  transcript.selection = options.selection;
  transcript.execution_location = transcription::ExecutionLocation::self_hosted_server;
  transcript.input_language = options.input_language;
  transcript.output_language = options.output_language;
  return transcript;
}

Result<std::string> LocalProvider::windows(const LocalConfig& config, const transcription::SavedAudio& audio,
                                           const transcription::TranscriptionOptions& options, std::string_view pcm,
                                           bool recent, bool preview, std::stop_token stop) {
  const auto& id = audio.metadata.id;
  const auto ranges = recent ? mixed::live_ranges(pcm) : mixed::ranges(pcm);
  std::string text;
  bool inferred = false;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const auto& range = ranges[i];
    // A preview leaves the growing end of the audio for a later step.
    if (preview && (i + 1 == ranges.size() || range.end + kCommitMargin > pcm.size())) break;
    auto wav = mixed::wav(pcm.substr(range.start, range.size()));
    auto key = segment_cache::key(id, config, options, wav);
    std::optional<std::string> piece;
    if (recent && key) {
      std::lock_guard g(segments_mutex_);
      piece = segments_.get(*key, clock_->now());
    }
    if (!piece) {
      if (preview && inferred) break;
      inferred = true;
      piece = TRY(infer(config, options, id, std::move(wav), std::nullopt, preview, stop));
      if (recent && key) {
        std::lock_guard g(segments_mutex_);
        segments_.put(id, *key, *piece, clock_->now());
      }
    }
    TRY(append_checked(text, *piece));
  }
  return text;
}

}  // namespace local_stt
