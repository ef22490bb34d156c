/*
 * Turns one WAV recording into text through the local speech worker. infer drops audio without
 * speech, picks decoding settings from the WAV size, and calls request, which posts the audio as a
 * form, judges the answer's head and then its body, and joins the text lines. For models other
 * than Parakeet, infer also looks for repeated text and may ask once more or collapse the
 * repetition. finalize is a separate notice whose outcome is ignored. No state is kept between
 * calls.
 */
#include "apps/api/local_stt/inference.h"

#include <array>
#include <cmath>

#include "apps/api/local_stt/phrase.h"
#include "apps/api/local_stt/repetition.h"
#include "base/json/codec.h"
#include "dictation-audio/wav.h"

namespace local_stt::inference {
namespace {

using transcription::ApiError;
using transcription::ErrorCode;
using transcription::Retry;
using transcription::failure;

struct Output {
  std::string text;
};

// One group of vocabulary hints for a Parakeet worker, sent as a JSON array with a single element.
struct SpeechContext {
  std::uint64_t boost = 3;
  std::vector<std::string> phrases;
};

constexpr std::string_view kInferenceFailed = "Local inference failed; saved audio is retained for retry.";

// Covers both an answer over the size cap and a body that does not parse as Output.
ApiError malformed() {
  return failure(ErrorCode::invalid_provider_response,
                 "Local runtime returned malformed or oversized output; saved audio is retained.", Retry::yes);
}

ApiError identity() {
  return failure(ErrorCode::provider_unavailable,
                 "The local speech worker's identity could not be verified. Restart or update Pellwick Ziduvid, "
                 "then retry the saved audio.",
                 Retry::yes);
}

ApiError network_error(const base::http::Error& error) {
  // A stop request means the caller's deadline for the whole transcription passed.
  if (error.kind == base::http::ErrorKind::timeout || error.kind == base::http::ErrorKind::cancelled)
    return failure(ErrorCode::provider_timeout, "Local transcription timed out; saved audio is retained for retry.",
                   Retry::yes);
  return failure(ErrorCode::provider_unavailable,
                 "The local speech worker could not be reached. Restart the local model in Settings → Transcription, "
                 "then retry the saved audio.",
                 Retry::yes);
}

// 503 gets its own code, provider_unavailable. The rest are provider_failed, where the status
// decides the retry: 500 is retryable, 404 is not, since the same request would be refused again.
ApiError status_error(int status) {
  if (status == 503) return failure(ErrorCode::provider_unavailable, std::string(kInferenceFailed), Retry::yes);
  return failure(ErrorCode::provider_failed, std::string(kInferenceFailed),
                 status >= 500 && status <= 599 ? Retry::yes : Retry::no);
}

// The identity check comes first, so an error status without the header is an identity failure.
std::optional<ApiError> judge_head(const Worker& worker, const base::http::Head& head) {
  // A worker without auth has no instance to compare, so only its status is judged.
  if (worker.auth) {
    const auto instance = head.headers.find("x-quillo-instance");
    if (!instance || *instance != worker.auth->instance) return identity();
  }
  if (head.status < 200 || head.status > 299) return status_error(head.status);
  return std::nullopt;
}

std::string_view language_value(transcription::InputLanguage language) {
  switch (language) {
    case transcription::InputLanguage::en: return "en";
    case transcription::InputLanguage::he: return "he";
    case transcription::InputLanguage::mixed: return "auto";
  }
  return "auto";
}

// Writes the audio part first, then one part per field. The boundary must not occur in the audio
// or in any value, since the receiver splits the body on it; request makes a random one for each
// call.
std::string multipart_body(const std::string& boundary, std::string_view wav,
                           const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  // The extra 1,024 bytes leave room for part headers and short fields, so the audio is normally
  // not copied again as the body grows.
  body.reserve(wav.size() + 1024);
  body += "--" + boundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"recording.wav\"\r\n";
  body += "Content-Type: audio/wav\r\n\r\n";
  body.append(wav);
  body += "\r\n";
  for (const auto& [name, value] : fields) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
    body += value;
    body += "\r\n";
  }
  // The two dashes after the boundary mark the end of the whole body.
  body += "--" + boundary + "--\r\n";
  return body;
}

// 16-bit little-endian sample i of `bytes`.
std::int16_t sample_at(std::span<const std::uint8_t> bytes, std::size_t i) {
  // The bytes are unsigned, so the low one cannot spill sign bits into the high one; the last cast
  // restores the sign, so FF FF becomes -1. Both bytes, at 2i and 2i + 1, must exist.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
}

}  // namespace
}  // namespace local_stt::inference

// A specialisation has to be declared outside local_stt and before the first read or write of its
// type, which is why the namespace closes here and opens again below.
template <>
struct base::json::Record<local_stt::inference::Output> {
  using T = local_stt::inference::Output;
  static constexpr std::string_view name = "Output";
  static constexpr auto fields = std::make_tuple(field("text", &T::text));
};

template <>
struct base::json::Record<local_stt::inference::SpeechContext> {
  using T = local_stt::inference::SpeechContext;
  static constexpr std::string_view name = "SpeechContext";
  static constexpr auto fields = std::make_tuple(field("boost", &T::boost), field("phrases", &T::phrases));
};

namespace local_stt::inference {

bool is_parakeet(std::string_view model) { return model == kParakeetModel; }

// n is the WAV size in bytes, header included, at 32,000 bytes per second. Five seconds (160,044)
// gives a context of 512, ten seconds (320,044) gives 768, and twenty seconds (640,044) gives 0,
// the full context, with timestamps on. Clips under about 1.5 seconds get 768, not 512.
// "ivrit-turbo" never uses 512 and keeps timestamps off at every length.
Decoding decoding_for(std::string_view model, std::uint64_t n) {
  if (model == "ivrit-turbo") return {n <= 480'080 ? 768u : 0u, true};
  if (n < 48'000) return {768, true};
  if (n <= 304'080) return {512, true};
  if (n <= 480'080) return {768, true};
  return {0, false};
}

std::vector<std::pair<std::string, std::string>> form_fields(const Worker& worker,
                                                             const transcription::TranscriptionOptions& options,
                                                             const RequestInput& input) {
  std::vector<std::pair<std::string, std::string>> fields;
  fields.emplace_back("language", language_value(options.input_language));
  fields.emplace_back("response_format", "json");
  const auto& hints = options.vocabulary.hints;
  // Parakeet takes its hints as structured contexts and gets none of the decoding fields below, so
  // this branch returns early.
  if (is_parakeet(worker.model)) {
    fields.emplace_back("verbatim", "true");
    if (!hints.empty())
      fields.emplace_back("speech_contexts", base::json::to_text(std::vector<SpeechContext>{{3, hints}}));
    return fields;
  }
  // Other models get the hints as one prompt: "alpha" and "beta" become "alpha, beta", and no
  // hints give an empty prompt.
  std::string prompt;
  for (const auto& hint : hints) {
    if (!prompt.empty()) prompt += ", ";
    prompt += hint;
  }
  fields.emplace_back("translate", "false");
  fields.emplace_back("temperature", "0.0");
  fields.emplace_back("best_of", "2");
  fields.emplace_back("beam_size", "-1");
  fields.emplace_back("temperature_inc", "0.5");
  fields.emplace_back("prompt", std::move(prompt));
  fields.emplace_back("audio_ctx", std::to_string(input.decoding.audio_ctx));
  fields.emplace_back("no_timestamps", input.decoding.no_timestamps ? "true" : "false");
  // Sent only to a worker marked extended; without the field, preview and final requests look the
  // same to the worker.
  if (input.extended) fields.emplace_back("quillo_preview", input.preview ? "true" : "false");
  return fields;
}

transcription::Result<std::string> request(const base::http::Client& client, const Worker& worker,
                                           const transcription::TranscriptionOptions& options,
                                           const RequestInput& input, std::stop_token stop) {
  const std::string boundary = "pz-" + base::Uuid::v4().to_string();
  base::http::Request req;
  req.method = "POST";
  req.url = worker.url;
  req.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
  req.body = base::http::memory_body(multipart_body(boundary, input.wav, form_fields(worker, options, input)));
  req.max_answer_bytes = kMaxAnswerBytes;
  // Comes last so that authorize receives the complete request, with address, headers and body in
  // place.
  if (worker.auth) req = worker.auth->authorize(std::move(req));

  auto answer = client.send(req, stop);
  if (!answer) {
    // An answer whose body passed the cap still had a head to judge first.
    if (answer.error().kind == base::http::ErrorKind::too_large) {
      if (answer.error().head)
        if (auto refused = judge_head(worker, *answer.error().head)) return std::unexpected(*refused);
      return std::unexpected(malformed());
    }
    return std::unexpected(network_error(answer.error()));
  }
  // The head is judged before the body is parsed, so an error page or an answer from the wrong
  // instance is reported as such and not as malformed output.
  if (auto refused = judge_head(worker, {answer->status, answer->headers})) return std::unexpected(*refused);
  auto output = base::json::read<Output>(answer->body);
  if (!output) return std::unexpected(malformed());

  // Hands each line to append_phrase in order. The last piece has no newline after it, so the loop
  // ends after appending, not before; empty text still passes through once.
  std::string text;
  std::string_view rest = output->text;
  while (true) {
    const auto newline = rest.find('\n');
    append_phrase(text, rest.substr(0, newline));
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  return text;
}

// Decides whether the worker is worth calling. Doubt counts as speech: audio this check cannot
// read goes to the worker, because a wrong "no" would lose what was said.
bool has_speech(std::string_view wav, const speech::DetectorFactory& detectors) {
  const auto parsed =
      dictation_audio::wav_pcm16(std::span(reinterpret_cast<const std::uint8_t*>(wav.data()), wav.size()));
  if (!parsed || parsed->rate != 16'000 || parsed->channels != 1 || parsed->data.size() % 2 != 0) return true;
  const auto data = parsed->data;
  // Digital silence is settled without creating a detector. This also holds for a WAV with no
  // samples, so an empty recording has no speech.
  if (std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; })) return false;
  auto detector = detectors();
  for (std::size_t at = 0; at < data.size(); at += 512) {
    const auto frame = data.subspan(at, std::min<std::size_t>(512, data.size() - at));
    const std::size_t samples = frame.size() / 2;
    // Zeroed for each frame, so a short last frame is padded with silence and not with samples of
    // the frame before.
    std::array<std::int16_t, speech::kDetectorFrameSamples> buffer{};
    // The sum of squares is compared with 512 squared times the sample count, which avoids a root
    // and a division. It is a double because 256 full-scale squares are far beyond 32 bits.
    double energy = 0;
    for (std::size_t i = 0; i < samples; ++i) {
      buffer[i] = sample_at(frame, i);
      energy += static_cast<double>(buffer[i]) * buffer[i];
    }
    // A root mean square of 512 or more is speech without asking the detector.
    if (energy >= 262'144.0 * static_cast<double>(samples)) return true;
    const float p = detector->probability(buffer);
    // A NaN would fail the comparison and pass for silence, so a result that is not finite is
    // taken as speech.
    if (!std::isfinite(p) || p >= 0.5f) return true;
  }
  return false;
}

transcription::Result<std::string> infer(const base::http::Client& client, const Worker& worker,
                                         const transcription::TranscriptionOptions& options, InferInput input,
                                         const InferHooks& hooks, std::stop_token stop) {
  const auto& id = input.recording_id;
  // The hooks are optional, so each of these helpers does nothing when its hook is unset.
  auto mark = [&](std::string_view stage) {
    if (hooks.latency.mark) hooks.latency.mark(id, stage);
  };
  auto count = [&](std::string_view counter) {
    if (hooks.latency.count) hooks.latency.count(id, counter);
  };
  auto detail = [&](std::string_view name, base::json::Value value) {
    if (hooks.latency.detail) hooks.latency.detail(id, name, std::move(value));
  };

  // The prepared-window flow judges its later windows itself.
  if (!(input.window && input.window->start > 0) && !has_speech(input.wav, hooks.detectors)) {
    mark("no_speech_skipped");
    // No speech is a success with empty text, and the worker is not called.
    return std::string();
  }
  mark(input.preview ? "preview_inference_start" : "final_inference_start");
  count(input.preview ? "preview_inference_calls" : "final_inference_calls");
  // Holds what begin_preview returned until this function returns, on error paths too, so it also
  // spans a second request.
  std::shared_ptr<void> active;
  if (input.preview) {
    if (hooks.begin_preview) active = hooks.begin_preview();
  } else {
    detail("final_window_ms", static_cast<std::uint64_t>(input.wav.size() / kPcmBytesPerMs));
  }

  const std::uint64_t n = input.wav.size();
  const Decoding decoding = decoding_for(worker.model, n);
  // Seconds of audio after the 44-byte header. The guard matters because n is unsigned, and a
  // smaller size would wrap to a huge duration.
  const double duration = n < 44 ? 0.0 : static_cast<double>(n - 44) / 32'000.0;
  RequestInput request_input{input.wav, decoding, input.preview, input.extended};

  // Parakeet's text is returned as it came, without the repetition steps. A failed request leaves
  // the start mark without a matching done mark, here and below.
  if (is_parakeet(worker.model)) {
    auto text = request(client, worker, options, request_input, stop);
    if (text) mark(input.preview ? "preview_inference_done" : "final_inference_done");
    return text;
  }

  detail("audio_ctx", decoding.audio_ctx);
  detail("no_timestamps", decoding.no_timestamps);
  auto first = request(client, worker, options, request_input, stop);
  if (!first) return first;
  std::string text = std::move(*first);
  auto finding = repetition::find(text);
  if (finding) {
    count("recognition_loop_detected");
    // A reduced context can make the worker loop; the full context is the one retry worth making.
    if (decoding.audio_ctx != 0) {
      count("recognition_loop_retried");
      request_input.decoding.audio_ctx = 0;
      auto retry = request(client, worker, options, request_input, stop);
      // An error from the second request becomes the result, even though the first one produced
      // text.
      if (!retry) return retry;
      const auto again = repetition::find(*retry);
      // The second text wins unless it repeats at least as often. With 6 repeats at first, a retry
      // with 6 is dropped, while one with 4, or with none found, is kept.
      if (!(again && again->count >= finding->count)) text = std::move(*retry);
    }
    // Searched again because the text may have changed, and collapse needs a finding that belongs
    // to the text it is given.
    finding = repetition::find(text);
    // Repetition is collapsed only above five words per second, a pace that points to a loop more
    // than to speech. Over ten seconds, 60 words are collapsed and 40 are left, since a speaker
    // may really repeat a phrase.
    if (finding && duration > 0 &&
        static_cast<double>(repetition::words(text).size()) / duration > 5.0) {
      count("recognition_loop_collapsed");
      text = repetition::collapse(text, *finding);
    }
  }
  mark(input.preview ? "preview_inference_done" : "final_inference_done");
  return text;
}

// Posts an empty body to a fixed path on the worker's own address. If that address cannot be
// formed, nothing is sent, and the caller learns of no failure either way.
void finalize(const base::http::Client& client, const Worker& worker, std::stop_token stop) {
  auto url = base::http::with_path(worker.url, "/quillo/finalize");
  if (!url) return;
  base::http::Request req;
  req.method = "POST";
  req.url = std::move(*url);
  req.body = base::http::memory_body({});
  // Both limits are set, so neither a slow connection nor a slow answer can hold the caller for
  // long over a mere hint.
  req.total_timeout = kFinalizeTimeout;
  req.connect_timeout = kFinalizeTimeout;
  if (worker.auth) req = worker.auth->authorize(std::move(req));
  // Only the head matters, and not even that: the notice is a hint to warm up.
  (void)client.send(req, stop);
}

}  // namespace local_stt::inference
