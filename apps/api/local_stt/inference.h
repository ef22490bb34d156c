// The request side of the local speech worker protocol: one window of 16 kHz mono audio (a WAV made
// by mixed::wav) sent as a multipart request to a worker, and its answer read strictly as
// {"text": "..."}; the inference around it that skips silent audio without asking the worker, picks
// the encoder context, and retries or collapses an answer that loops on a phrase; and the finalize
// notice to a worker that speaks the extended protocol.
//
// Calls block for the network exchange and stop promptly when `stop` is requested; any thread.
// They have no time-out of their own: the caller bounds the whole transcription.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "apps/api/local_stt/latency_hooks.h"
#include "apps/api/local_stt/managed/auth.h"
#include "apps/api/local_stt/range.h"
#include "apps/api/local_stt/speech/detector.h"
#include "apps/api/transcription/error.h"
#include "apps/api/transcription/request.h"
#include "base/http/client.h"
#include "base/uuid.h"

namespace local_stt::inference {

inline constexpr std::uint64_t kMaxAnswerBytes = 1'048'576;
inline constexpr std::chrono::milliseconds kFinalizeTimeout{500};
inline constexpr std::string_view kParakeetModel = "parakeet-tdt-0-6b-v3";

// The worker one request goes to.
struct Worker {
  std::string url;    // POSTed to exactly as given
  std::string model;  // parakeet-tdt-0-6b-v3 speaks the Parakeet form, any other the whisper form
  // A managed worker's secrets: the bearer token sent, the instance id its answers must echo. None
  // for a self-hosted server.
  std::optional<managed::auth::WorkerAuth> auth;
};

bool is_parakeet(std::string_view model);

// The whisper decoding settings for a WAV of `wav_bytes` bytes (header included).
struct Decoding {
  std::uint32_t audio_ctx = 0;  // 0: the worker's full context
  bool no_timestamps = true;
  friend bool operator==(const Decoding&, const Decoding&) = default;
};
Decoding decoding_for(std::string_view model, std::uint64_t wav_bytes);

struct RequestInput {
  std::string_view wav;
  Decoding decoding;
  bool preview = false;
  // The provider's finalize target equals the worker's url: the worker speaks the extended
  // protocol and is told whether this is a preview ("quillo_preview").
  bool extended = false;
};

// One transcription request; the recognised text, lines joined by append_phrase (may be empty).
transcription::Result<std::string> request(const base::http::Client& client, const Worker& worker,
                                           const transcription::TranscriptionOptions& options,
                                           const RequestInput& input, std::stop_token stop = {});

// The request's multipart fields after the file part, in order: (name, value). Exposed for tests.
std::vector<std::pair<std::string, std::string>> form_fields(const Worker& worker,
                                                             const transcription::TranscriptionOptions& options,
                                                             const RequestInput& input);

struct InferInput {
  // The window's place in the recording's prepared copy; only the prepared-window flow gives one,
  // and a window starting after 0 skips the speech check.
  std::optional<Range> window;
  std::string wav;
  base::Uuid recording_id;
  bool preview = false;
  bool extended = false;  // as in RequestInput
};

struct InferHooks {
  LatencyHooks latency;  // empty: no marks, counts or details
  speech::DetectorFactory detectors = speech::speex_detectors();
  // For a preview that goes to the worker: called once before the request; the guard it returns is
  // held until infer ends by any path (the provider's active-preview record).
  std::function<std::shared_ptr<void>()> begin_preview;
};

// One inference of one window: empty text for silent audio without a request, else `request` with
// the settings of decoding_for, one retry at full context when the answer loops, and the loop
// collapsed when it survives at more than 5 words a second.
transcription::Result<std::string> infer(const base::http::Client& client, const Worker& worker,
                                         const transcription::TranscriptionOptions& options, InferInput input,
                                         const InferHooks& hooks, std::stop_token stop = {});

// Whether a 16 kHz mono WAV holds speech by level or voice activity; true for audio it cannot read
// as such (the worker decides then). False for digital silence.
bool has_speech(std::string_view wav, const speech::DetectorFactory& detectors);

// Tells a worker of the extended protocol that a final transcription comes: an empty POST to
// "/quillo/finalize" on the worker's host within 500 ms; the outcome is ignored. The caller calls it
// only when the provider's finalize target equals the worker's url.
void finalize(const base::http::Client& client, const Worker& worker, std::stop_token stop = {});

}  // namespace local_stt::inference
