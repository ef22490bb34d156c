/*
 * Builds the JSON request for Gemini, splits it around the place of the audio, computes the length
 * of the joined body and reads the transcript out of the answer. Both the inline and the uploaded
 * form go through gemini_body and differ in the audio part handed to it. The envelope's prefix and
 * suffix sizes are what inline_size needs beside the audio's length, so a body's size is known
 * before any audio is encoded.
 */
#include "apps/api/providers/cloud/gemini_body.h"

#include "apps/api/providers/cloud/errors.h"
#include "apps/api/providers/cloud/validate.h"
#include "base/json/writer.h"

namespace providers::cloud::upload {

using base::json::Value;

// The audio part is moved into the body next to the instruction, while the prompt made from the
// options goes into systemInstruction, apart from the user's content.
Value gemini_body(const transcription::TranscriptionOptions& options, Value audio_part) {
  Value instruction = Value::object();
  instruction["text"] = "Transcribe the speech in this audio.";
  Value content = Value::object();
  content["parts"] = Value::array({std::move(instruction), std::move(audio_part)});
  content["role"] = "user";

  Value config = Value::object();
  config["candidateCount"] = 1;
  config["responseMimeType"] = "text/plain";
  config["temperature"] = 0;

  Value prompt = Value::object();
  prompt["text"] = preservation_prompt(options);
  Value system = Value::object();
  system["parts"] = Value::array({std::move(prompt)});

  Value body = Value::object();
  body["contents"] = Value::array({std::move(content)});
  body["generationConfig"] = std::move(config);
  body["systemInstruction"] = std::move(system);
  return body;
}

transcription::Result<Envelope> inline_envelope(const transcription::TranscriptionOptions& options,
                                                std::string_view mime) {
  // The pattern includes the key and both quotes, so it fits a whole member and not the bare word
  // inside some other string.
  constexpr std::string_view kPlaceholder = R"("data":"QUILLO_AUDIO_PLACEHOLDER")";
  Value data = Value::object();
  data["data"] = "QUILLO_AUDIO_PLACEHOLDER";
  data["mimeType"] = std::string(mime);
  Value part = Value::object();
  part["inlineData"] = std::move(data);
  const std::string text = base::json::dump(gemini_body(options, std::move(part)));
  // Quotes inside JSON strings are escaped, so the first unescaped occurrence is the audio's.
  const auto at = text.find(kPlaceholder);
  if (at == std::string::npos) return std::unexpected(invalid_response());
  // The prefix ends with the opening quote of the data string and the suffix starts with its
  // closing one. Base64 text needs no JSON escaping, so it can be put between them as it is.
  return Envelope{text.substr(0, at) + R"("data":")", "\"" + text.substr(at + kPlaceholder.size())};
}

transcription::Result<std::uint64_t> inline_size(std::uint64_t audio, std::uint64_t prefix, std::uint64_t suffix) {
  // The largest length whose base64 size fits in 64 bits: it encodes to UINT64_MAX - 3, and one
  // byte more would need another group of four and wrap to 0.
  if (audio > 0xBFFF'FFFF'FFFF'FFFDull) return std::unexpected(size_error());
  const std::uint64_t encoded = (audio + 2) / 3 * 4;
  // Each sum is tested by subtraction before it is made, since an unsigned addition would wrap
  // without notice.
  if (prefix > UINT64_MAX - encoded) return std::unexpected(size_error());
  const std::uint64_t with_prefix = prefix + encoded;
  if (suffix > UINT64_MAX - with_prefix) return std::unexpected(size_error());
  return with_prefix + suffix;
}

}  // namespace providers::cloud::upload

namespace providers::cloud {

using transcription::ErrorCode;
using transcription::Retry;

// Checks run from the outside in: a prompt block, then the finish reason, then the content. A
// refused or truncated answer may carry no content, so testing the content first would report it
// as malformed.
transcription::Result<std::string> gemini_text(const base::json::Value& answer) {
  auto declined = [] {
    return error(ErrorCode::provider_failed, "Provider declined to transcribe this audio.", Retry::no);
  };
  if (!answer.is_object()) return std::unexpected(invalid_response());
  // The presence of blockReason decides, whatever its value, so null counts as a block; an empty
  // promptFeedback does not.
  if (auto feedback = answer.find("promptFeedback");
      feedback != answer.end() && feedback->is_object() && feedback->contains("blockReason"))
    return std::unexpected(declined());
  auto candidates = answer.find("candidates");
  if (candidates == answer.end() || !candidates->is_array() || candidates->size() != 1)
    return std::unexpected(invalid_response());
  const auto& candidate = (*candidates)[0];
  if (!candidate.is_object()) return std::unexpected(invalid_response());
  auto finish = candidate.find("finishReason");
  if (finish == candidate.end() || !finish->is_string()) return std::unexpected(invalid_response());
  const auto& reason = finish->get_ref<const std::string&>();
  if (reason == "SAFETY" || reason == "RECITATION" || reason == "BLOCKLIST" || reason == "PROHIBITED_CONTENT" ||
      reason == "SPII")
    return std::unexpected(declined());
  if (reason == "MAX_TOKENS")
    return std::unexpected(error(ErrorCode::unsupported_capability,
                                 "Provider truncated the transcript. Use a shorter decodable audio file.", Retry::no));
  if (reason != "STOP") return std::unexpected(invalid_response());

  auto content = candidate.find("content");
  if (content == candidate.end() || !content->is_object()) return std::unexpected(invalid_response());
  auto parts = content->find("parts");
  if (parts == content->end() || !parts->is_array()) return std::unexpected(invalid_response());
  std::string text;
  bool contributed = false;
  for (const auto& part : *parts) {
    if (!part.is_object()) return std::unexpected(invalid_response());
    // A part is skipped when "thought" is the boolean true. The string "true" leaves it an
    // ordinary part, which must then have a text.
    if (auto thought = part.find("thought"); thought != part.end() && thought->is_boolean() && thought->get<bool>())
      continue;
    auto piece = part.find("text");
    if (piece == part.end() || !piece->is_string()) return std::unexpected(invalid_response());
    text += piece->get_ref<const std::string&>();
    contributed = true;
  }
  // Separates silence from a missing transcript: one part with "" succeeds with an empty text,
  // while no parts, or thoughts alone, is an invalid answer.
  if (!contributed) return std::unexpected(invalid_response());
  return text;
}

}  // namespace providers::cloud
