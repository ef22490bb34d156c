/*
 * Works out each cloud provider's base URL and spends one request on learning whether a key is
 * accepted there. Overrides come through a lookup the caller supplies, are laid over the defaults,
 * and are then picked by provider. The check itself takes the base and key as arguments, keeps
 * nothing between calls, and folds its own setup failures and transport errors into the
 * unreachable outcome.
 */
#include "apps/api/desktop_settings/cloud_check.h"

#include "base/http/client.h"

namespace desktop_settings::cloud_check {

using transcription::ProviderId;

Endpoints Endpoints::defaults() {
  // The same bases as the speech adapters' and the text client's defaults.
  return Endpoints{"https://api.openai.com/v1", "https://generativelanguage.googleapis.com/v1beta",
                   "https://api.x.ai/v1", "https://openrouter.ai/api/v1"};
}

BaseUrls BaseUrls::read(const std::function<std::optional<std::string>(const char*)>& env) {
  auto take = [&](const char* name) -> std::optional<std::string> {
    // An empty value counts as unset; otherwise it would replace the default and leave a URL with
    // no host.
    if (auto value = env(name); value && !value->empty()) return value;
    return std::nullopt;
  };
  // Filled by position with members of one type, so a swapped pair would still compile and send a
  // key to the wrong service.
  return BaseUrls{take("QUILLO_OPENAI_BASE_URL"), take("QUILLO_GEMINI_BASE_URL"), take("QUILLO_XAI_BASE_URL"),
                  take("QUILLO_OPENROUTER_BASE_URL")};
}

Endpoints Endpoints::with(const BaseUrls& configured) {
  Endpoints endpoints = defaults();
  endpoints.openai = configured.openai.value_or(endpoints.openai);
  endpoints.gemini = configured.gemini.value_or(endpoints.gemini);
  endpoints.grok = configured.grok.value_or(endpoints.grok);
  endpoints.openrouter = configured.openrouter.value_or(endpoints.openrouter);
  return endpoints;
}

std::string Endpoints::of(ProviderId provider) const {
  switch (provider) {
    case ProviderId::openai:
      return openai;
    case ProviderId::gemini:
      return gemini;
    case ProviderId::grok:
      return grok;
    case ProviderId::openrouter:
      return openrouter;
    case ProviderId::local:
      break;
  }
  return {};
}

CheckOutcome run(ProviderId provider, const std::string& key, const std::string& base, std::stop_token stop) {
  // Leaves before a URL is built, since `Endpoints::of` gives an empty base for this provider.
  if (provider == ProviderId::local) return CheckOutcome::unreachable;
  base::http::ClientOptions options;
  options.connect_timeout = std::chrono::seconds(10);
  options.total_timeout = std::chrono::seconds(20);
  auto client = base::http::Client::create(options);
  if (!client.has_value()) return CheckOutcome::unreachable;

  base::http::Request request;
  // The path is appended as it is, so a base ending in a slash would produce a double slash.
  request.url = base + (provider == ProviderId::openrouter ? "/key" : "/models");
  if (provider == ProviderId::gemini)
    request.headers.push_back({"x-goog-api-key", key, true});
  else
    request.headers.push_back({"authorization", "Bearer " + key, true});
  // Only the status counts; a large model list is not worth reading.
  request.max_answer_bytes = 4 * 1024 * 1024;
  auto answer = (*client)->send(request, std::move(stop));
  if (!answer.has_value()) {
    // A list past the cap still answered with a status.
    if (answer.error().head) {
      // A 2xx status settles the question even if the body could not be taken in full; without a
      // head nothing was learned about the key.
      int status = answer.error().head->status;
      if (status >= 200 && status <= 299) return CheckOutcome::accepted;
    }
    return CheckOutcome::unreachable;
  }
  if (answer->status >= 200 && answer->status <= 299) return CheckOutcome::accepted;
  // Only these two count against the key. A 429 or 500, for example, says nothing about it and
  // falls through to unreachable.
  if (answer->status == 401 || answer->status == 403) return CheckOutcome::rejected;
  return CheckOutcome::unreachable;
}

}  // namespace desktop_settings::cloud_check
