/*
 * Judges parsed JSON answers and HTTP statuses without doing any I/O. `parse` picks a reader by
 * provider, and each reader accepts only an answer that reports normal completion in the expected
 * shape; any deviation becomes the single `malformed_output` error, so half an answer is never
 * passed on as text. The lookups rest on `member` and `at`, which return null for a missing step,
 * so the readers can probe untrusted shapes without exceptions. Errors and usage counts are read
 * by separate functions that do not depend on `parse`.
 */
#include "apps/api/cleanup/text_answer.h"

#include "apps/api/cleanup/failure/failure.h"
#include "base/http/retry_after.h"
#include "base/unicode/unicode.h"

namespace cleanup {
namespace {

using base::json::Value;
using transcription::ErrorCode;
using transcription::ProviderId;
using transcription::Retry;

constexpr std::string_view kFence = "```";

// Null means either "not an object" or "no such key". The pointer refers into `object`, so it is
// good only while the answer lives and stays unmodified.
const Value* member(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Stops at the first step that is missing or not an object. A key holding JSON null still gives a
// non-null pointer, so presence and value are separate questions.
const Value* at(const Value& root, std::initializer_list<std::string_view> path) {
  const Value* node = &root;
  for (auto key : path) {
    node = member(*node, key);
    if (!node) return nullptr;
  }
  return node;
}

// Accepts a null pointer, so the result of `member` can be passed straight in: a missing field
// simply does not match.
bool is_text(const Value* v, std::string_view text) {
  return v && v->is_string() && v->get_ref<const std::string&>() == text;
}

// The first of the paths that exists; its value when it is an unsigned integer.
std::optional<std::uint64_t> first_count(const Value& answer,
                                         std::initializer_list<std::initializer_list<std::string_view>> paths) {
  for (auto path : paths) {
    if (const Value* v = at(answer, path)) {
      if (v->is_number_unsigned()) return v->get<std::uint64_t>();
      // The first path present settles it: a negative, fractional or string count there gives no
      // value, and later paths are not tried.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Joins the text parts of all message items in order. Reasoning items are skipped; an item or part
// of any other type refuses the whole answer, so unexpected content is not silently dropped.
transcription::Result<std::string> openai_text(const Value& answer) {
  if (!is_text(member(answer, "status"), "completed")) return std::unexpected(malformed_output());
  const Value* output = member(answer, "output");
  if (!output || !output->is_array() || output->empty()) return std::unexpected(malformed_output());
  std::string text;
  for (const auto& item : *output) {
    if (is_text(member(item, "type"), "reasoning")) continue;
    if (!is_text(member(item, "type"), "message")) return std::unexpected(malformed_output());
    const Value* content = member(item, "content");
    if (!content || !content->is_array()) return std::unexpected(malformed_output());
    for (const auto& part : *content) {
      const Value* t = member(part, "text");
      if (!is_text(member(part, "type"), "output_text") || !t || !t->is_string())
        return std::unexpected(malformed_output());
      text += t->get_ref<const std::string&>();
    }
  }
  return text;
}

transcription::Result<std::string> gemini_text(const Value& answer) {
  // Tests presence only: even a null `blockReason` refuses the answer.
  if (at(answer, {"promptFeedback", "blockReason"})) return std::unexpected(malformed_output());
  const Value* candidates = member(answer, "candidates");
  // One candidate is what `gemini_body` asks for; with more there would be no rule for choosing.
  if (!candidates || !candidates->is_array() || candidates->size() != 1) return std::unexpected(malformed_output());
  const Value& candidate = (*candidates)[0];
  if (!is_text(member(candidate, "finishReason"), "STOP")) return std::unexpected(malformed_output());
  const Value* parts = at(candidate, {"content", "parts"});
  if (!parts || !parts->is_array() || parts->empty()) return std::unexpected(malformed_output());
  std::string text;
  for (const auto& part : *parts) {
    const Value* thought = member(part, "thought");
    // Thought parts are the model's reasoning, not its answer. They are skipped before the text
    // check, so one without text does no harm. If all parts are thoughts, the result is empty and
    // `parse` refuses it.
    if (thought && thought->is_boolean() && thought->get<bool>()) continue;
    const Value* t = member(part, "text");
    if (!t || !t->is_string()) return std::unexpected(malformed_output());
    text += t->get_ref<const std::string&>();
  }
  return text;
}

// Shared by Grok and OpenRouter. A finish reason other than "stop", such as "length" for a
// truncated answer, is refused even when content is present.
transcription::Result<std::string> chat_text(const Value& answer) {
  const Value* choices = member(answer, "choices");
  if (!choices || !choices->is_array() || choices->size() != 1) return std::unexpected(malformed_output());
  const Value& choice = (*choices)[0];
  const Value* content = at(choice, {"message", "content"});
  if (!is_text(member(choice, "finish_reason"), "stop") || !content || !content->is_string())
    return std::unexpected(malformed_output());
  return content->get<std::string>();
}

}  // namespace

transcription::ApiError malformed_output() {
  return cleanup::failure(
      ErrorCode::invalid_provider_response,
      "Cleanup returned incomplete, blocked or malformed output. The original transcript is available.", Retry::yes);
}

// The retry flag follows the cause: a rejected request or credential would fail the same way
// again, while timeouts, rate limits and the remaining statuses may pass.
transcription::ApiError status_error(int status, ModelOrigin origin) {
  switch (status) {
    case 400:
    case 404:
    case 422:
      return origin == ModelOrigin::custom
                 ? cleanup::failure(
                       ErrorCode::unsupported_capability,
                       "The provider rejected this custom model or its reasoning setting. Check the model ID, or "
                       "set its reasoning to Provider default in Modes \xE2\x86\x92 Manage custom models. The "
                       "original transcript is available.",
                       Retry::no)
                 : cleanup::failure(ErrorCode::unsupported_capability,
                                    "Cleanup provider rejected the selected model or request.", Retry::no);
    case 401:
    case 403:
      return cleanup::failure(ErrorCode::authentication_failed, "Cleanup provider rejected the server credential.",
                              Retry::no);
    case 408:
    case 504:
      return cleanup::failure(ErrorCode::provider_timeout, "Cleanup provider timed out; retry cleanup.", Retry::yes);
    case 429:
      return cleanup::failure(ErrorCode::rate_limited, "Cleanup provider rate limit reached; retry later.", Retry::yes);
    // Also takes redirects and server errors such as 500 and 503.
    default:
      return cleanup::failure(ErrorCode::provider_failed,
                              "Cleanup provider request failed; the original transcript remains available.",
                              Retry::yes);
  }
}

std::uint64_t retry_after_seconds(std::optional<std::string_view> header, std::uint64_t now_unix_ms) {
  constexpr std::uint64_t kDefault = 5;
  if (!header) return kDefault;
  // Reading as `unsigned char` makes bytes from 0x80 up compare above 0x7E; as signed chars they
  // would be negative. Tab and space are allowed.
  for (unsigned char c : *header)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return kDefault;
  // The one reader of this header: decimal seconds or an HTTP date.
  auto ms = base::http::retry_after(*header, now_unix_ms);
  if (!ms) return kDefault;
  // Rounds down, so 1,999 ms gives 1 and anything under a second gives 0.
  return *ms / 1000;
}

std::optional<InBandError> in_band_error(const Value& answer) {
  const Value* error = member(answer, "error");
  if (!error || error->is_null()) return std::nullopt;
  // `error` may be a plain string or another non-object; `member` then gives null and the number
  // below becomes 0.
  const Value* code = member(*error, "code");
  // No code, or one that is not an unsigned integer, reads as 0: a plain failure.
  const std::uint64_t number = code && code->is_number_unsigned() ? code->get<std::uint64_t>() : 0;
  constexpr std::string_view kSentence = "The text provider could not finish; the original is retained.";
  ErrorCode mapped = ErrorCode::provider_failed;
  if (number == 401u || number == 403u)
    mapped = ErrorCode::authentication_failed;
  else if (number == 408u || number == 504u)
    mapped = ErrorCode::provider_timeout;
  else if (number == 429u)
    mapped = ErrorCode::rate_limited;
  return InBandError{cleanup::failure(mapped, std::string(kSentence), Retry::yes), number == 429u};
}

// Overwrites each of these fields, clearing it when the answer has no usable value, so a reused
// `facts` keeps nothing from an earlier answer. Each list names the Gemini field first, then the
// Responses one, then the chat-completions one.
void usage_facts(const Value& answer, TextFacts& facts) {
  facts.input_tokens = first_count(
      answer, {{"usageMetadata", "promptTokenCount"}, {"usage", "input_tokens"}, {"usage", "prompt_tokens"}});
  facts.output_tokens = first_count(
      answer, {{"usageMetadata", "candidatesTokenCount"}, {"usage", "output_tokens"}, {"usage", "completion_tokens"}});
  facts.thought_tokens = first_count(answer, {{"usageMetadata", "thoughtsTokenCount"},
                                              {"usage", "output_tokens_details", "reasoning_tokens"},
                                              {"usage", "completion_tokens_details", "reasoning_tokens"}});
  const Value* served = member(answer, "provider");
  // A name that is empty or over 64 bytes is dropped whole, not cut.
  if (served && served->is_string() && !served->get_ref<const std::string&>().empty() &&
      served->get_ref<const std::string&>().size() <= 64)
    facts.served_by = served->get<std::string>();
  else
    facts.served_by.reset();
}

transcription::Result<std::string> parse(ProviderId provider, const Value& answer) {
  // Starts as the error so that a provider without a reader here, `local`, ends up refused.
  transcription::Result<std::string> text = std::unexpected(malformed_output());
  switch (provider) {
    case ProviderId::openai:
      text = openai_text(answer);
      break;
    case ProviderId::gemini:
      text = gemini_text(answer);
      break;
    case ProviderId::grok:
      text = chat_text(answer);
      break;
    case ProviderId::openrouter:
      text = chat_text(answer);
      // The copy is needed because `unfence` returns a view into the very string being assigned.
      if (text) *text = std::string(unfence(*text));
      break;
    case ProviderId::local:
      break;
  }
  // Runs after unfencing, so a fence with nothing inside, such as "```json```", counts as empty
  // too.
  if (text && text->empty()) return std::unexpected(malformed_output());
  return text;
}

std::string_view unfence(std::string_view text) {
  const std::string_view trimmed = base::unicode::trim(text);
  // Tested before the bare fence, which would match as well and leave "json" at the front of the
  // result.
  if (trimmed.starts_with("```json")) {
    // 7 opening plus 3 closing characters: at 10 the two fences cannot overlap, and "```json```"
    // gives an empty view.
    if (trimmed.size() >= 10 && trimmed.ends_with(kFence))
      return base::unicode::trim(trimmed.substr(7, trimmed.size() - 7 - kFence.size()));
    return text;
  }
  // Five backticks both start and end with a fence; without the minimum of 6, `size() - 6` would
  // wrap around.
  if (trimmed.starts_with(kFence) && trimmed.size() >= 6 && trimmed.ends_with(kFence))
    return base::unicode::trim(trimmed.substr(3, trimmed.size() - 6));
  return text;
}

}  // namespace cleanup
