#include "apps/api/cleanup/testing/text_services.h"

#include "apps/api/cleanup/provider/builtin.h"
#include "base/json/writer.h"

namespace cleanup::testing {
namespace {

using base::json::Value;
using base::testing::Reply;
using transcription::ProviderId;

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

}  // namespace

TextServices::TextServices(std::vector<std::string> gemini_models) {
  auto generation = [this](ProviderId provider) {
    return [this, provider](const base::testing::ReceivedRequest&) { return next(provider); };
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

Reply TextServices::next(ProviderId provider) {
  std::lock_guard g(mutex_);
  auto& queue = queued_[provider];
  if (queue.empty()) return success(provider, R"({"text":"ok"})");
  Reply reply = std::move(queue.front());
  queue.pop_front();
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
  Reply reply = base::testing::make_reply(200, success_body(provider, std::move(text)));
  reply.content_type = "application/json";
  return reply;
}

}  // namespace cleanup::testing
