// The local speech-to-text provider: sends recorded audio to a speech worker on this machine, either
// a self-hosted server the environment names or the worker the managed runtime runs for the
// selected model. It checks options before touching audio, keeps the worker's readiness (a health
// probe trusted for 30 s), serialises inference with one permit, and keeps the window and prefix
// caches that let a final pass after live preview send only the unfinished tail.
//
// Shared by the pipeline's worker, preview requests and the readiness loop; every operation may be
// called from any thread. The small fields (ready since, finalize target, caches, active preview)
// sit behind their own mutexes, held for one read or update, never across I/O or a wait.
// `transcribe` and `preview` block until the worker answers, their time-out passes or `stop` is
// requested.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "apps/api/local_stt/config.h"
#include "apps/api/local_stt/latency_hooks.h"
#include "apps/api/local_stt/managed/runtime.h"
#include "apps/api/local_stt/prepared_cache.h"
#include "apps/api/local_stt/range.h"
#include "apps/api/local_stt/segment_cache.h"
#include "apps/api/local_stt/silence.h"
#include "apps/api/local_stt/speech/detector.h"
#include "apps/api/transcription/job.h"
#include "apps/api/transcription/request.h"
#include "apps/api/transcription/saved_audio.h"
#include "base/clock.h"
#include "base/http/client.h"
#include "base/json/document.h"
#include "base/sync/semaphore.h"

namespace local_stt {

namespace source {
struct Unconfigured {};
struct Configured {
  LocalConfig config;
};
// The managed runtime, reached when needed: the settings object that holds it opens lazily and may
// fail to open, in which case there is no runtime (nothing is loaded).
struct Managed {
  std::function<std::shared_ptr<managed::ManagedRuntime>()> runtime;
};
}  // namespace source
using Source = std::variant<source::Unconfigured, source::Configured, source::Managed>;

// The outcome of one health probe, in the order of their codes.
enum class Probe { model_file_unreadable = 1, converter_unreadable, worker_unreachable, model_loading, invalid_answer, ready };

// The window a preview inference is working on: its byte range in the prepared copy, the recording
// and the window key.
struct ActivePreview {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  base::Uuid recording;
  segment_cache::Key key{};
};

// Whether `path` is a regular, non-empty file from which one byte can be read. Blocking.
bool readable_nonempty_file(const std::filesystem::path& path);

class LocalProvider : public std::enable_shared_from_this<LocalProvider> {
 public:
  struct Options {
    std::shared_ptr<base::Clock> clock;  // required: a missing clock fails a check at construction
    Lookup env = {};                     // the provider-wide limits; none read when empty
    LatencyHooks latency = {};  // where marks, counts and details go; empty members: nowhere
    // Sets the warmth ("warm" or "unknown") of the recording's running attempt; empty: nowhere.
    std::function<void(const base::Uuid& recording, std::string_view warmth)> set_warm = {};
    speech::DetectorFactory detectors = speech::speex_detectors();
    std::shared_ptr<silence::Table> silence = nullptr;  // where trimming figures go; a private table when absent
    // The language capability check a managed worker's options must pass; none skips it.
    std::function<transcription::Result<void>(const transcription::TranscriptionOptions&)> capabilities = {};
  };

  // With a configuration: refused (the configuration sentence) unless `accept` takes it. Without:
  // an unconfigured provider. Fails otherwise only when the HTTP client cannot be built.
  static transcription::Result<std::shared_ptr<LocalProvider>> create(std::optional<LocalConfig> config,
                                                                      Options options);
  // A provider on the managed runtime's worker.
  static transcription::Result<std::shared_ptr<LocalProvider>> managed(source::Managed runtime, Options options);

  const Source& source() const { return source_; }
  std::chrono::seconds timeout() const { return timeout_; }
  std::uint64_t max_audio_bytes() const { return max_audio_bytes_; }

  // The configuration a request would use now; nothing while no worker can serve.
  std::optional<LocalConfig> current() const;
  // Why the provider cannot serve now (provider_unavailable, retryable).
  transcription::ApiError unavailable() const;
  // The configuration for these options, or why they cannot be served.
  transcription::Result<LocalConfig> validate_options(const transcription::TranscriptionOptions& options) const;

  struct Info {
    bool configured = false;
    bool ready = false;  // a ready probe less than 30 s ago
  };
  Info info() const;
  bool automatic_retry(const transcription::ApiError& error) const;
  bool automatic_retry_ready() const;

  // One health probe of the configuration's worker, under a 5-second time-out. Blocking.
  Probe probe(const LocalConfig& config, std::stop_token stop = {});
  // Probes the current worker and keeps ready-since; nothing when there is no configuration.
  std::optional<Probe> readiness(std::stop_token stop = {});

  // Empties both caches (history deletion).
  void clear_preview();
  // A provisional transcript of the audio so far; never waits for the inference permit. Blocking.
  transcription::Result<std::string> preview(const transcription::SavedAudio& audio,
                                             const transcription::TranscriptionOptions& options,
                                             std::stop_token stop = {});
  // The final transcript of a saved recording. Blocking.
  transcription::Result<transcription::Transcript> transcribe(const transcription::SavedAudio& audio,
                                                              const transcription::TranscriptionOptions& options,
                                                              std::stop_token stop = {});

  // ---- for the flow and its tests ----
  const std::shared_ptr<base::http::Client>& client() const { return client_; }
  const std::shared_ptr<base::Clock>& clock() const { return clock_; }
  const LatencyHooks& latency() const { return latency_; }
  const speech::DetectorFactory& detectors() const { return detectors_; }
  silence::Table& silence() const { return *silence_; }
  std::optional<std::string> finalize_target() const;
  std::optional<ActivePreview> active_preview() const;
  void set_active_preview(std::optional<ActivePreview> active);
  bool ready_now() const;
  void clear_ready();
  std::mutex& segments_mutex() const { return segments_mutex_; }
  segment_cache::SegmentCache& segments() { return segments_; }
  std::mutex& prefixes_mutex() const { return prefixes_mutex_; }
  prepared::Cache& prefixes() { return prefixes_; }

 private:
  LocalProvider(Source source, Options options, std::shared_ptr<base::http::Client> client);
  std::shared_ptr<managed::ManagedRuntime> runtime() const;

  // The body of one final transcription or preview step, the permit held (flow/execute.cpp).
  transcription::Result<transcription::Transcript> execute(const LocalConfig& config,
                                                           const transcription::SavedAudio& audio,
                                                           const transcription::TranscriptionOptions& options,
                                                           bool preview, std::stop_token stop);
  transcription::Result<void> ensure_ready(std::stop_token stop);
  transcription::Result<std::string> windows(const LocalConfig& config, const transcription::SavedAudio& audio,
                                             const transcription::TranscriptionOptions& options, std::string_view pcm,
                                             bool recent, bool preview, std::stop_token stop);
  // The windowed transcription of a prepared copy (flow/prepared_text.cpp).
  transcription::Result<std::string> prepared_text(const LocalConfig& config,
                                                   const transcription::TranscriptionOptions& options,
                                                   const base::Uuid& recording, const std::filesystem::path& path,
                                                   std::uint64_t length, bool preview, std::stop_token stop);
  // Whether the preview inference running at stop already covers the recording's last window.
  bool retainable(const LocalConfig& config, const transcription::TranscriptionOptions& options,
                  const transcription::SavedAudio& audio);
  transcription::Result<std::string> infer(const LocalConfig& config, const transcription::TranscriptionOptions& options,
                                           const base::Uuid& recording, std::string wav, std::optional<Range> window,
                                           bool preview, std::stop_token stop);
  void finalize(const LocalConfig& config, std::stop_token stop);
  void mark(const base::Uuid& recording, std::string_view name) const;
  void count(const base::Uuid& recording, std::string_view name) const;
  void detail(const base::Uuid& recording, std::string_view name, base::json::Value value) const;

  const Source source_;
  const std::shared_ptr<base::Clock> clock_;
  const LatencyHooks latency_;
  const std::function<void(const base::Uuid& recording, std::string_view warmth)> set_warm_;
  const speech::DetectorFactory detectors_;
  const std::shared_ptr<silence::Table> silence_;
  const std::function<transcription::Result<void>(const transcription::TranscriptionOptions&)> capabilities_;
  const std::shared_ptr<base::http::Client> client_;
  std::chrono::seconds timeout_ = kDefaultTimeout;
  std::uint64_t max_audio_bytes_ = kDefaultMaxAudioBytes;

  mutable std::mutex ready_mutex_;
  std::optional<base::Clock::Instant> ready_since_;
  mutable std::mutex finalize_mutex_;
  std::optional<std::string> finalize_target_;
  mutable std::mutex active_mutex_;
  std::optional<ActivePreview> active_;
  mutable std::mutex segments_mutex_;
  segment_cache::SegmentCache segments_;
  mutable std::mutex prefixes_mutex_;
  prepared::Cache prefixes_;

 public:
  // One final transcription or preview inference at a time.
  const std::shared_ptr<base::sync::Semaphore> permit = std::make_shared<base::sync::Semaphore>(1);
};

}  // namespace local_stt
