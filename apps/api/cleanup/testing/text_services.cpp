/*
 * Serves generation requests and warm-up GETs from handlers that run on the server's threads. A
 * generation has its user message taken out of the provider's JSON and recorded, then gets the
 * oldest queued reply or, with none queued, one built in that provider's shape. The record, the
 * queues and the switches share one mutex, because tests change and read them while requests
 * arrive. The reply is chosen on arrival, so whatever a test wants to see must be set up before
 * its request is sent.
 */
#include "apps/api/cleanup/testing/text_services.h"

#include "apps/api/cleanup/provider/builtin.h"
#include "base/json/document.h"
#include "base/json/writer.h"

namespace cleanup::testing {
namespace {

using base::json::Value;
using base::testing::Reply;
using transcription::ProviderId;

// The prefixes keep the services apart on one server. Routes and `bases()` both build on them, so
// a client given those bases reaches the matching handlers.
constexpr std::string_view kOpenAi = "/openai/v1";
constexpr std::string_view kGemini = "/gemini/v1beta";
constexpr std::string_view kXai = "/xai/v1";
constexpr std::string_view kOpenRouter = "/openrouter/api/v1";

// Appends rather than `operator+`, which GCC 12 misjudges as out of bounds here.
std::string join(std::string_view a, std::string_view b, std::string_view c = {}, std::string_view d = {}) {
  std::string out;
  out.append(a).append(b).append(c).append(d);
  return out;
}

// The user's message of a generation body of `provider`'s shape; empty when there is none.
std::string user_input(ProviderId provider, std::string_view body) {
  // A body that isn't a JSON object gives an empty input instead of an error, so the request is
  // still recorded and answered.
  auto parsed = base::json::parse_value(body);
  if (!parsed || !parsed->is_object()) return {};
  const Value& request = *parsed;
  auto text_of = [](const Value& v) { return v.is_string() ? v.get<std::string>() : std::string(); };
  if (provider == ProviderId::gemini) {
    const auto contents = request.find("contents");
    // Reads only the first part of the first content; further parts or turns are ignored.
    if (contents == request.end() || !contents->is_array() || contents->empty()) return {};
    const auto& first = contents->front();
    if (!first.is_object() || !first.contains("parts") || !first["parts"].is_array() || first["parts"].empty()) return {};
    const auto& part = first["parts"].front();
    return part.is_object() && part.contains("text") ? text_of(part["text"]) : std::string();
  }
  // Takes the first message with the role "user", passing over any others: a system message
  // followed by a user message "hi" gives "hi". Content that isn't a string gives an empty input.
  const auto messages = request.find(provider == ProviderId::openai ? "input" : "messages");
  if (messages == request.end() || !messages->is_array()) return {};
  for (const auto& m : *messages)
    if (m.is_object() && m.value("role", Value()) == "user" && m.contains("content")) return text_of(m["content"]);
  return {};
}

// Bytes outside a to z stay as they are, including those of multi-byte UTF-8 letters: "café 5"
// becomes "CAFé 5".
std::string upper_ascii(std::string text) {
  for (auto& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The model text a request asks for, made from its input: "spans" (a cleanup) and
// "editable_spans" (a Super run) come back as spans, a "User Message" (a Command run) as text.
std::string text_in_kind(std::string_view input) {
  // The user message is itself JSON text, so it is parsed a second time here; plain text falls
  // back to "ok".
  auto parsed = base::json::parse_value(input);
  if (!parsed || !parsed->is_object()) return R"({"text":"ok"})";
  const Value& data = *parsed;
  // The first key that holds an array wins: `{"spans":["so it"]}` gives `{"spans":["SO IT"]}`. A
  // key with another type is passed over.
  for (const char* key : {"spans", "editable_spans"}) {
    const auto spans = data.find(key);
    if (spans == data.end() || !spans->is_array()) continue;
    Value out = Value::array();
    // Entries that aren't strings are copied unchanged, so the answer has as many spans as the
    // request, in the same order.
    for (const auto& span : *spans) out.push_back(span.is_string() ? Value(upper_ascii(span.get<std::string>())) : span);
    return base::json::dump(Value{{"spans", std::move(out)}});
  }
  const auto message = data.find("User Message");
  if (message != data.end() && message->is_string())
    return base::json::dump(Value{{"text", upper_ascii(message->get<std::string>())}});
  return R"({"text":"ok"})";
}

}  // namespace

TextServices::TextServices(std::vector<std::string> gemini_models) {
  // The handlers outlive the constructor, so they take `provider` by value; they also keep `this`,
  // so the object must stay at its address while the server runs.
  auto generation = [this](ProviderId provider) {
    return [this, provider](const base::testing::ReceivedRequest& request) { return next(provider, request); };
  };
  auto warm = [this](const base::testing::ReceivedRequest&) { return warm_reply(); };
  server_.on("POST", join(kOpenAi, "/responses"), generation(ProviderId::openai));
  server_.on("POST", join(kXai, "/chat/completions"), generation(ProviderId::grok));
  server_.on("POST", join(kOpenRouter, "/chat/completions"), generation(ProviderId::openrouter));
  server_.on("GET", join(kOpenRouter, "/key"), warm);
  for (const auto& id : gemini_models) {
    server_.on("POST", join(kGemini, "/models/", id, ":generateContent"), generation(ProviderId::gemini));
    server_.on("GET", join(kGemini, "/models/", id), warm);
  }
  // Model ids are part of these warm-up paths, so each built-in model needs a route of its own,
  // while OpenRouter's single key route above serves all its models.
  for (const auto& row : provider::builtin_models()) {
    if (row.provider == ProviderId::openai) server_.on("GET", join(kOpenAi, "/models/", row.model), warm);
    if (row.provider == ProviderId::grok) server_.on("GET", join(kXai, "/models/", row.model), warm);
  }
}

TextBases TextServices::bases() const {
  const std::string root = server_.base_url();
  return TextBases{join(root, kOpenAi), join(root, kGemini), join(root, kXai), join(root, kOpenRouter)};
}

void TextServices::queue(ProviderId provider, Reply reply) {
  std::lock_guard g(mutex_);
  queued_[provider].push_back(std::move(reply));
}

void TextServices::set_warm_reply(Reply reply) {
  std::lock_guard g(mutex_);
  warm_ = std::move(reply);
}

void TextServices::answer_in_kind() {
  std::lock_guard g(mutex_);
  in_kind_ = true;
}

// A second call replaces the stall for later generations only; a reply already chosen keeps the
// one it was given. Warm-up GETs are not held.
std::shared_ptr<base::testing::Stall> TextServices::hold() {
  std::lock_guard g(mutex_);
  hold_ = std::make_shared<base::testing::Stall>();
  return hold_;
}

// Shares the record and the queues with requests that arrive here, but such a request doesn't show
// up in `requests()`, which lists only what this server received.
Reply TextServices::generate(ProviderId provider, const base::testing::ReceivedRequest& request) {
  return next(provider, request);
}

std::vector<TextServices::Generation> TextServices::generations() const {
  std::lock_guard g(mutex_);
  return generations_;
}

Reply TextServices::next(ProviderId provider, const base::testing::ReceivedRequest& request) {
  // Held for the whole choice, so the order of `generations_` is also the order in which queued
  // replies were handed out.
  std::lock_guard g(mutex_);
  std::string input = user_input(provider, request.body);
  generations_.push_back(Generation{provider, input});
  auto& queue = queued_[provider];
  Reply reply;
  if (!queue.empty()) {
    reply = std::move(queue.front());
    queue.pop_front();
  } else {
    reply = success(provider, in_kind_ ? text_in_kind(input) : R"({"text":"ok"})");
  }
  // Applies to queued replies too and replaces a stall they came with. The reply only carries the
  // stall: waiting here would keep the mutex and block `queue` and `generations` in the test.
  if (hold_) reply.stall_before_head = hold_;
  return reply;
}

Reply TextServices::warm_reply() {
  std::lock_guard g(mutex_);
  return warm_;
}

std::string TextServices::success_body(ProviderId provider, std::string text) {
  Value body;
  switch (provider) {
    case ProviderId::openai:
      // A reasoning item comes before the message, so a client that reads only the first output
      // item finds no text. The token counts are fixed and don't depend on `text`.
      body = Value{{"status", "completed"},
                   {"output", Value::array({Value{{"type", "reasoning"}, {"summary", Value::array()}},
                                            Value{{"type", "message"},
                                                  {"content", Value::array({Value{{"type", "output_text"},
                                                                                  {"text", std::move(text)}}})}}})},
                   {"usage", Value{{"input_tokens", 12},
                                   {"output_tokens", 5},
                                   {"output_tokens_details", Value{{"reasoning_tokens", 2}}}}}};
      break;
    case ProviderId::gemini:
      body = Value{
          {"candidates",
           Value::array({Value{{"finishReason", "STOP"},
                               {"content", Value{{"parts", Value::array({Value{{"text", std::move(text)}}})}}}}})},
          {"usageMetadata", Value{{"promptTokenCount", 12}, {"candidatesTokenCount", 5}}}};
      break;
    // Covers the two chat-completions services; only OpenRouter's body also names a host.
    default:
      body = Value{
          {"choices", Value::array({Value{{"finish_reason", "stop"},
                                          {"message", Value{{"role", "assistant"}, {"content", std::move(text)}}}}})},
          {"usage", Value{{"prompt_tokens", 12}, {"completion_tokens", 5}}}};
      if (provider == ProviderId::openrouter) body["provider"] = "StandInHost";
      break;
  }
  return base::json::dump(body);
}

Reply TextServices::success(ProviderId provider, std::string text) {
  // `text` ends up as a JSON string inside the body, so `{"text":"ok"}` is sent with its quotes
  // escaped and the client has to parse twice.
  Reply reply = base::testing::make_reply(200, success_body(provider, std::move(text)));
  reply.content_type = "application/json";
  return reply;
}

}  // namespace cleanup::testing
