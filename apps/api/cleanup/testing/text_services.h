// A loopback stand-in for the four cloud text services on one server, each under a path prefix of
// its own, speaking their wire shapes: OpenAI responses, Gemini generateContent, xAI and OpenRouter
// chat completions, and the warm-up GETs. Unless a test queues other answers for a service, each
// generation is answered with a well-formed answer of the service's shape carrying `{"text":"ok"}`.
// Thread-safe.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "apps/api/cleanup/text_request.h"
#include "apps/api/transcription/request.h"
#include "base/testing/http_server.h"

namespace cleanup::testing {

class TextServices {
 public:
  // `gemini_models` are the ids whose generateContent and warm-up paths are served.
  explicit TextServices(std::vector<std::string> gemini_models = {"gemini-3.8-flash"});

  // The bases to configure a client with.
  TextBases bases() const;

  // Answers the service's next generation with `reply` (queued, first in first out).
  void queue(transcription::ProviderId provider, base::testing::Reply reply);
  // Answers every warm-up GET with `reply` from now on.
  void set_warm_reply(base::testing::Reply reply);

  // A 200 answer of the service's shape whose model text is `text`.
  static base::testing::Reply success(transcription::ProviderId provider, std::string text);
  // The body of such an answer.
  static std::string success_body(transcription::ProviderId provider, std::string text);

  base::testing::HttpServer& server() { return server_; }
  std::vector<base::testing::ReceivedRequest> requests() const { return server_.requests(); }

 private:
  base::testing::Reply next(transcription::ProviderId provider);
  base::testing::Reply warm_reply();

  base::testing::HttpServer server_;
  std::mutex mutex_;
  std::map<transcription::ProviderId, std::deque<base::testing::Reply>> queued_;
  base::testing::Reply warm_ = base::testing::make_reply(200, "{}");
};

}  // namespace cleanup::testing
