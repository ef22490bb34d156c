/*
 * Builds the URL and JSON body of a text request for each cloud service. The public functions
 * switch on the selected provider, and `generation_body` hands over to one builder per service
 * that places the same system text, input and reasoning setting where that service expects them.
 * URL and body must come from the same selection, since Gemini carries the model in the URL alone.
 * For `local` the results are empty strings.
 */
#include "apps/api/cleanup/text_request.h"

#include <cctype>

#include "base/json/writer.h"

namespace cleanup {
namespace {

using base::json::Value;
using transcription::ProviderId;

// Sent under a different name in the OpenAI, xAI and Gemini bodies; the OpenRouter body sets no
// cap.
constexpr std::uint64_t kMaxOutputTokens = 16000;

Value message(std::string_view role, std::string_view content) {
  return Value{{"role", std::string(role)}, {"content", std::string(content)}};
}

Value chat_messages(std::string_view system, std::string_view input) {
  return Value::array({message("system", system), message("user", input)});
}

Value json_object_format() { return Value{{"type", "json_object"}}; }

std::string upper(std::string_view word) {
  std::string out(word);
  // `toupper` is undefined for negative values other than EOF, hence the cast to `unsigned char`
  // first.
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The system text travels as `instructions`, outside the message list. An absent `effort` leaves
// the `reasoning` field out, so the service's default applies.
Value openai_body(const transcription::ModelSelection& selection, std::string_view system, std::string_view input,
                  std::optional<std::string_view> effort) {
  Value body = Value::object();
  body["model"] = selection.model;
  body["instructions"] = std::string(system);
  // Asks the service not to keep the response for later retrieval.
  body["store"] = false;
  // OpenAI's `json_object` format requires the word JSON in the input messages. The developer
  // message supplies it whatever the user's text says.
  body["input"] =
      Value::array({message("developer", "Return only JSON matching the instructed schema."), message("user", input)});
  body["text"] = Value{{"format", json_object_format()}};
  body["max_output_tokens"] = kMaxOutputTokens;
  if (effort) body["reasoning"] = Value{{"effort", std::string(*effort)}};
  return body;
}

Value xai_body(const transcription::ModelSelection& selection, std::string_view system, std::string_view input,
               std::optional<std::string_view> effort) {
  Value body = Value::object();
  body["model"] = selection.model;
  body["messages"] = chat_messages(system, input);
  body["response_format"] = json_object_format();
  body["temperature"] = std::uint64_t{0};
  body["max_tokens"] = kMaxOutputTokens;
  if (effort) body["reasoning_effort"] = std::string(*effort);
  return body;
}

Value openrouter_body(const transcription::ModelSelection& selection, std::string_view system, std::string_view input,
                      std::optional<std::string_view> effort, const std::optional<custom::CustomModel>& custom) {
  Value body = Value::object();
  body["model"] = selection.model;
  body["messages"] = chat_messages(system, input);
  body["response_format"] = json_object_format();
  // `require_parameters` restricts routing to hosts that support all the parameters sent, so
  // `response_format` is not quietly ignored; among those, low latency is preferred.
  Value routing{{"sort", "latency"}, {"require_parameters", true}};
  // An empty host list is left out, meaning no restriction, instead of being sent as an empty
  // array.
  if (custom && !custom->only_hosts.empty()) routing["only"] = custom->only_hosts;
  if (custom && !custom->ignore_hosts.empty()) routing["ignore"] = custom->ignore_hosts;
  body["provider"] = std::move(routing);
  if (effort) body["reasoning"] = Value{{"effort", std::string(*effort)}};
  return body;
}

// Takes the raw `reasoning` value where the other builders take the effort name, because "off" has
// its own form here.
Value gemini_body(std::string_view system, std::string_view input, provider::Reasoning reasoning) {
  Value config = Value::object();
  config["candidateCount"] = std::uint64_t{1};
  config["responseMimeType"] = "application/json";
  config["maxOutputTokens"] = kMaxOutputTokens;
  // Three outcomes: off sends a budget of 0, a setting with an effort name sends that name in
  // capitals ("low" would become "LOW"), and one without a name sends no `thinkingConfig`.
  if (reasoning == provider::Reasoning::off) {
    config["thinkingConfig"] = Value{{"thinkingBudget", std::uint64_t{0}}};
  } else if (auto effort = provider::effort(reasoning)) {
    config["thinkingConfig"] = Value{{"thinkingLevel", upper(*effort)}};
  }
  Value body = Value::object();
  body["generationConfig"] = std::move(config);
  body["systemInstruction"] = Value{{"parts", Value::array({Value{{"text", std::string(system)}}})}};
  body["contents"] =
      Value::array({Value{{"role", "user"}, {"parts", Value::array({Value{{"text", std::string(input)}}})}}});
  return body;
}

}  // namespace

// Bases and model are joined as they are, with the slash supplied here, so a base must not end in
// one.
std::string generation_url(const TextBases& bases, const transcription::ModelSelection& selection) {
  switch (selection.provider) {
    case ProviderId::openai:
      return bases.openai + "/responses";
    case ProviderId::grok:
      return bases.xai + "/chat/completions";
    case ProviderId::openrouter:
      return bases.openrouter + "/chat/completions";
    case ProviderId::gemini:
      return bases.gemini + "/models/" + selection.model + ":generateContent";
    case ProviderId::local:
      break;
  }
  return {};
}

// Names a small resource on the same base as the generation request: the selected model's entry,
// or for OpenRouter the key's own, which does not depend on the model.
std::string warm_url(const TextBases& bases, const transcription::ModelSelection& selection) {
  switch (selection.provider) {
    case ProviderId::openai:
      return bases.openai + "/models/" + selection.model;
    case ProviderId::grok:
      return bases.xai + "/models/" + selection.model;
    case ProviderId::gemini:
      return bases.gemini + "/models/" + selection.model;
    case ProviderId::openrouter:
      return bases.openrouter + "/key";
    case ProviderId::local:
      break;
  }
  return {};
}

std::string generation_body(const transcription::ModelSelection& selection, std::string_view system,
                            std::string_view input, provider::Reasoning reasoning,
                            const std::optional<custom::CustomModel>& custom) {
  // No value means that the setting has no effort name, and the builders then omit the field.
  const auto effort = provider::effort(reasoning);
  switch (selection.provider) {
    case ProviderId::openai:
      return base::json::dump(openai_body(selection, system, input, effort));
    case ProviderId::grok:
      return base::json::dump(xai_body(selection, system, input, effort));
    case ProviderId::openrouter:
      return base::json::dump(openrouter_body(selection, system, input, effort, custom));
    case ProviderId::gemini:
      return base::json::dump(gemini_body(system, input, reasoning));
    case ProviderId::local:
      break;
  }
  return {};
}

}  // namespace cleanup
