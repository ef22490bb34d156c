/*
 * Sends a saved recording to the OpenAI, Gemini or Grok speech service and turns the JSON answer
 * into a transcript. transcribe fixes one deadline and calls execute, which reads the key,
 * validates and prepares the audio, builds the request in the provider's own shape and sends it.
 * The outcome then updates the digest of the last key that worked, which is guarded by a mutex
 * because info compares it with the current key to report availability. The key itself is read
 * from its source each time it is needed and is not kept in the provider.
 */
#include "apps/api/providers/cloud/cloud_provider.h"

#include "apps/api/providers/cloud/errors.h"
#include "apps/api/providers/cloud/gemini_body.h"
#include "apps/api/providers/cloud/multipart.h"
#include "apps/api/providers/cloud/prepare.h"
#include "apps/api/providers/cloud/resume.h"
#include "apps/api/providers/cloud/validate.h"
#include "base/json/writer.h"
#include "base/result.h"
#include "base/sha256.h"

namespace providers::cloud {

using transcription::ErrorCode;
using transcription::InputLanguage;
using transcription::ProviderId;
using transcription::Retry;

// The bases have no trailing slash, because callers append paths that begin with one, such as
// "/models/" or "/stt".
std::string default_base(ProviderId provider) {
  switch (provider) {
    case ProviderId::gemini:
      return "https://generativelanguage.googleapis.com/v1beta";
    case ProviderId::grok:
      return "https://api.x.ai/v1";
    default:
      return "https://api.openai.com/v1";
  }
}

std::shared_ptr<CloudProvider> CloudProvider::with_source(ProviderId provider,
                                                          std::shared_ptr<const CredentialSource> source,
                                                          std::string base, std::chrono::milliseconds timeout,
                                                          std::shared_ptr<base::Clock> clock, Hooks hooks) {
  auto p = std::shared_ptr<CloudProvider>(new CloudProvider());
  p->provider_ = provider;
  p->source_ = std::move(source);
  p->base_ = std::move(base);
  p->timeout_ = timeout;
  p->clock_ = std::move(clock);
  p->hooks_ = std::move(hooks);
  // The total timeout set here is only the client's default; send replaces it on each request with
  // the time left until the deadline.
  base::http::ClientOptions options;
  options.connect_timeout = std::chrono::seconds(15);
  options.total_timeout = timeout;
  options.keep_alive = std::chrono::seconds(45);
  // A client that cannot be created does not make construction fail. client_ stays empty, and
  // execute answers with an error when a transcription is tried.
  if (auto client = base::http::Client::create(options)) p->client_ = std::move(*client);
  return p;
}

// The three providers share one key source and one clock, and the list order is openai, gemini,
// grok.
std::vector<std::shared_ptr<TranscriptionProvider>> adapters_with(
    std::shared_ptr<const CredentialSource> source, const std::function<std::string(ProviderId)>& bases,
    std::shared_ptr<base::Clock> clock, Hooks hooks) {
  std::vector<std::shared_ptr<TranscriptionProvider>> list;
  for (auto id : {ProviderId::openai, ProviderId::gemini, ProviderId::grok})
    list.push_back(CloudProvider::with_source(id, source, bases(id), kTimeout, clock, hooks));
  return list;
}

// Strips whitespace at both ends, so " abc\n" becomes "abc", as a pasted key or one read from a
// file often ends in a newline. A key of nothing but whitespace counts as not set.
std::optional<std::string> CloudProvider::key() const {
  auto raw = source_ ? source_->read(provider_) : std::nullopt;
  if (!raw) return std::nullopt;
  std::string_view k = *raw;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!k.empty() && space(k.front())) k.remove_prefix(1);
  while (!k.empty() && space(k.back())) k.remove_suffix(1);
  if (k.empty()) return std::nullopt;
  // Copies, because the view points into `raw`, which ends with this function.
  return std::string(k);
}

// Returns the ready header value together with a digest of the key. A key with a control or
// non-ASCII byte inside, such as a line break in the middle, gives nothing, since trimming reaches
// only the ends and such a byte must not get into a header.
std::optional<std::pair<std::string, Digest>> CloudProvider::credential() const {
  auto k = key();
  if (!k) return std::nullopt;
  std::string value = provider_ == ProviderId::gemini ? *k : "Bearer " + *k;
  for (unsigned char c : value)
    if (c < 0x20 || c >= 0x7F) return std::nullopt;  // controls, DEL and every non-ASCII byte
  base::Sha256 h;
  // Hashes the trimmed key without the "Bearer " prefix, because info hashes the result of key()
  // and the two digests must be comparable.
  h.update(*k);
  return std::make_pair(std::move(value), h.finish());
}

ProviderInfo CloudProvider::info() const {
  ProviderInfo info;
  info.provider = provider_;
  info.execution_location = transcription::ExecutionLocation::cloud;
  auto k = key();
  info.configured = k.has_value();
  std::optional<Digest> verified;
  {
    // The lock covers only the copy, so reading and hashing the key never hold up a transcription
    // that is storing its result.
    std::lock_guard g(verified_mutex_);
    verified = verified_key_;
  }
  if (verified && k) {
    base::Sha256 h;
    h.update(*k);
    // A replaced key hashes differently, so the provider stops being reported as available until a
    // transcription succeeds with the new one.
    info.available = h.finish() == *verified;
  }
  return info;
}

// Being retryable is not enough: a storage_failed error may be marked retryable and still gets no
// automatic retry, because only these three codes qualify.
bool CloudProvider::automatic_retry(const transcription::ApiError& e) const {
  return e.retryable && (e.code == ErrorCode::rate_limited || e.code == ErrorCode::provider_timeout ||
                         e.code == ErrorCode::provider_failed);
}

Result<PreviewResult> CloudProvider::preview(const SavedAudio&, const transcription::TranscriptionOptions&,
                                             std::stop_token) {
  // No cloud provider offers previews, so the audio is not looked at and nothing is sent.
  return std::unexpected(error(ErrorCode::not_implemented, "Live preview has not been implemented.", Retry::no));
}

Result<transcription::Transcript> CloudProvider::transcribe(const SavedAudio& audio,
                                                            const transcription::TranscriptionOptions& options,
                                                            std::stop_token stop) {
  // One deadline covers the whole transcription. Where a file upload comes before the request,
  // both draw on the same allowance.
  const Deadline deadline{clock_->now() + timeout_, stop};
  auto outcome = execute(audio, options, deadline);
  // Any failure found after the deadline is reported as a timeout, whatever error the interrupted
  // step gave. A success that arrives late is kept.
  if (!outcome && clock_->now() >= deadline.at) outcome = std::unexpected(transport_error(Transport::timed_out));

  if (outcome) {
    auto c = credential();
    std::lock_guard g(verified_mutex_);
    verified_key_ = c ? std::optional<Digest>(c->second) : std::nullopt;
  } else {
    // These failures cast doubt on the key or the service, so the provider is no longer shown as
    // verified. Others, such as rate_limited or audio that was refused before sending, say nothing
    // against the key and leave the digest as it was.
    switch (outcome.error().code) {
      case ErrorCode::provider_unavailable:
      case ErrorCode::authentication_failed:
      case ErrorCode::provider_timeout:
      case ErrorCode::provider_failed:
      case ErrorCode::invalid_provider_response: {
        std::lock_guard g(verified_mutex_);
        verified_key_.reset();
        break;
      }
      default:
        break;
    }
  }
  return outcome;
}

void CloudProvider::mark(const base::Uuid& recording, std::string_view stage) const {
  // The hook is optional, and calling an empty std::function would throw.
  if (hooks_.mark) hooks_.mark(recording, stage);
}

// Expects the value made by credential(), which already carries "Bearer " where the provider needs
// it. Gemini takes the bare key in a header of its own.
base::http::Request CloudProvider::request(std::string method, std::string url, const std::string& credential) const {
  base::http::Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers.push_back({provider_ == ProviderId::gemini ? "x-goog-api-key" : "authorization", credential, true});
  return r;
}

// Needs client_ to be set, which execute checks before anything is sent.
Result<Exchange> CloudProvider::send(base::http::Request request, const Deadline& deadline) {
  // The conversion drops fractions, so 0.4 ms left becomes 0 and counts as timed out; no request
  // is started with a zero timeout.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.at - clock_->now());
  if (left.count() <= 0) return std::unexpected(transport_error(Transport::timed_out));
  request.total_timeout = left;
  // The sink caps what it keeps; the client must not refuse a large error answer it never reads.
  request.max_answer_bytes = UINT64_MAX;
  return exchange(*client_, request, deadline.stop);
}

Result<base::json::Value> CloudProvider::send_json(base::http::Request request, const Deadline& deadline) {
  auto answer = TRY(send(std::move(request), deadline));
  return response_json(answer, resume::now(*clock_));
}

namespace {

// Adapts an upload body, which yields blocks of its own size, to a client that asks for as many
// bytes as its buffer holds.
std::shared_ptr<base::http::BodySource> body_source(upload::Body body) {
  struct State {
    upload::Body body;
    std::string_view pending;
  };
  // Shared state keeps the body alive for as long as the generator, and keeps `pending`, a view of
  // the current block, next to the body it came from.
  auto state = std::make_shared<State>(State{std::move(body), {}});
  const auto length = state->body.length();
  return base::http::generated_body(length, [state](std::span<char> out) -> std::expected<std::size_t, std::string> {
    // The next block is fetched only when the current one is used up, since `pending` still points
    // into it until then.
    while (state->pending.empty()) {
      auto block = state->body.next();
      if (!block) return std::unexpected(block.error());
      // An empty block marks the end of the body, passed on as a count of 0.
      if (block->empty()) return 0;
      state->pending = *block;
    }
    // A block larger than the buffer is handed out in pieces: 10 bytes into a buffer of 4 go out
    // as 4, 4 and 2.
    const auto n = std::min(out.size(), state->pending.size());
    std::copy_n(state->pending.data(), n, out.data());
    state->pending.remove_prefix(n);
    return n;
  });
}

// Builds the OpenAI form fields that depend on model and language.
multipart::Fields language_fields(const transcription::TranscriptionOptions& options) {
  multipart::Fields fields;
  const auto& model = options.selection.model;
  const auto& hints = options.vocabulary.hints;
  // This model takes a list of languages and separate keywords, so mixed speech can name both
  // Hebrew and English. The other models take a single language, and for mixed input the field is
  // left out.
  if (model == "gpt-transcribe") {
    switch (options.input_language) {
      case InputLanguage::en:
        fields.emplace_back("languages[]", "en");
        break;
      case InputLanguage::he:
        fields.emplace_back("languages[]", "he");
        break;
      case InputLanguage::mixed:
        fields.emplace_back("languages[]", "he");
        fields.emplace_back("languages[]", "en");
        break;
    }
    for (const auto& h : hints) fields.emplace_back("keywords[]", h);
  } else if (options.input_language != InputLanguage::mixed) {
    fields.emplace_back("language", options.input_language == InputLanguage::en ? "en" : "he");
  }
  if (model == "whisper-1") {
    if (!hints.empty()) {
      std::string joined;
      // Hints become one comma-separated prompt: "Quill" and "Tel Aviv" give "Quill, Tel Aviv".
      // With no hints, no prompt is sent.
      for (const auto& h : hints) joined += (joined.empty() ? "" : ", ") + h;
      fields.emplace_back("prompt", joined);
    }
  } else {
    // Models other than whisper-1 get a prompt even when there are no hints.
    fields.emplace_back("prompt", preservation_prompt(options));
  }
  return fields;
}

}  // namespace

Result<transcription::Transcript> CloudProvider::execute(const SavedAudio& audio,
                                                         const transcription::TranscriptionOptions& options,
                                                         const Deadline& deadline) {
  // Read once, so every request of this transcription carries the same key even if the stored one
  // changes meanwhile.
  auto c = credential();
  if (!c) return std::unexpected(missing_credential());
  if (!client_) return std::unexpected(missing_client());
  const auto& [credential_value, digest] = *c;
  auto format = TRY(validate(provider_, audio, options));
  auto prepared = TRY(prepare(provider_, audio, format, hooks_, deadline.stop));
  // Looks at the prepared format and not the validated one, because the prepared audio is what
  // would be sent.
  if (provider_ == ProviderId::grok && prepared.format.extension == "webm") return std::unexpected(unsupported_format());
  auto& up = prepared.upload;
  const auto& id = audio.metadata.id;
  // From here on the hooks see progress. A step that fails below returns at once, so a started
  // mark without its finished mark means the request did not succeed.
  if (hooks_.detail) hooks_.detail(id, "cloud_upload_bytes", up.len());
  mark(id, "preparation_finished");
  mark(id, "cloud_request_started");
  mark(id, "final_inference_start");

  const std::string filename = "recording." + std::string(prepared.format.extension);
  base::json::Value answer;
  if (provider_ == ProviderId::gemini) {
    auto envelope = TRY(upload::inline_envelope(options, up.mime()));
    // The limit applies to the whole JSON body, so the size counts the text before and after the
    // audio as well as the audio itself.
    const auto size = TRY(upload::inline_size(up.len(), envelope.prefix.size(), envelope.suffix.size()));
    auto r = request("POST", base_ + "/models/" + options.selection.model + ":generateContent", credential_value);
    r.headers.push_back({"content-type", "application/json", false});
    if (size <= kInlineLimit) {
      auto body = TRY(up.inline_body(std::move(envelope.prefix), std::move(envelope.suffix)));
      r.body = body_source(std::move(body));
    } else {
      // Audio too large to go inline is uploaded first, and the request then carries only the
      // file's URI, which makes its body small enough to build in memory.
      auto record = TRY(gemini_file(up, credential_value, deadline));
      base::json::Value part = base::json::Value::object();
      part["fileData"] = {{"fileUri", record["uri"]}, {"mimeType", up.mime()}};
      r.body = base::http::memory_body(base::json::dump(upload::gemini_body(options, std::move(part))));
    }
    answer = TRY(send_json(std::move(r), deadline));
  } else {
    multipart::Form form;
    if (provider_ == ProviderId::openai) {
      // For OpenAI the fields follow the file, while for Grok they come before it.
      multipart::Fields after = {{"model", options.selection.model}, {"response_format", "json"}};
      for (auto& f : language_fields(options)) after.push_back(std::move(f));
      form = multipart::around_file({}, filename, up.mime(), after);
    } else {
      multipart::Fields before = {{"model", options.selection.model}, {"language", "en"}, {"format", "true"}};
      // The field is repeated, once for each hint, instead of joining them.
      for (const auto& h : options.vocabulary.hints) before.emplace_back("keyterm", h);
      form = multipart::around_file(before, filename, up.mime(), {});
    }
    auto r = request("POST", base_ + (provider_ == ProviderId::openai ? "/audio/transcriptions" : "/stt"),
                     credential_value);
    r.headers.push_back({"content-type", form.content_type(), false});
    // The two halves of the form are moved into the body around the audio, so the content type is
    // taken from the form first.
    auto body = TRY(up.framed(std::move(form.before_file), std::move(form.after_file)));
    r.body = body_source(std::move(body));
    answer = TRY(send_json(std::move(r), deadline));
  }
  mark(id, "cloud_request_finished");
  mark(id, "final_inference_done");

  std::string text;
  if (provider_ == ProviderId::gemini) {
    text = TRY(gemini_text(answer));
  } else {
    // Asks for the member only when the answer is an object. A missing or non-string "text" is an
    // invalid response, while an empty string is accepted as a transcript.
    auto member = answer.is_object() ? answer.find("text") : answer.end();
    if (!answer.is_object() || member == answer.end() || !member->is_string())
      return std::unexpected(invalid_response());
    text = member->get<std::string>();
  }
  transcription::Transcript t;
  // The provider's text is stored unchanged, which is why the output language below is Preserve
  // whatever the options say.
  t.raw_text = std::move(text);
  t.selection = options.selection;
  t.execution_location = transcription::ExecutionLocation::cloud;
  t.input_language = options.input_language;
  t.output_language = transcription::output_language::Preserve{};
  return t;
}

}  // namespace providers::cloud
