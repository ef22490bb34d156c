// A loopback stand-in for the four cloud text services on one server, each under a path prefix of
// its own, speaking their wire shapes: OpenAI responses, Gemini generateContent, xAI and OpenRouter
// chat completions, and the warm-up GETs. Unless a test queues other answers for a service, each
// generation is answered with a well-formed answer of the service's shape carrying `{"text":"ok"}`,
// or, once `answer_in_kind()` was called, with the answer its request asks for (see there).
// Thread-safe.
#pragma once

#include <deque>
#include <map>
#include <memory>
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

  // From now on, a generation nobody queued an answer for is answered in the shape its request asks
  // for, made from what it sent: a cleanup's or a Super run's spans come back as "spans" and a
  // Command run's message as "text", each with its ASCII letters in upper case (a visible change
  // that keeps every word, which the answer checks accept). Any other request still gets "ok".
  void answer_in_kind();
  // Until the returned stall is released, every generation waits before its answer's head.
  std::shared_ptr<base::testing::Stall> hold();

  // Answers a generation of `provider` that reached another server in this one's stead (a speech
  // stand-in sharing the service's base), as if it had come here.
  base::testing::Reply generate(transcription::ProviderId provider, const base::testing::ReceivedRequest& request);

  // The user input each generation sent (the model's data, without the instructions), in order of
  // arrival, with the service it went to.
  struct Generation {
    transcription::ProviderId provider;
    std::string input;
  };
  std::vector<Generation> generations() const;

  base::testing::HttpServer& server() { return server_; }
  std::vector<base::testing::ReceivedRequest> requests() const { return server_.requests(); }

 private:
  base::testing::Reply next(transcription::ProviderId provider, const base::testing::ReceivedRequest& request);
  base::testing::Reply warm_reply();

  mutable std::mutex mutex_;
  bool in_kind_ = false;
  std::shared_ptr<base::testing::Stall> hold_;
  std::vector<Generation> generations_;
  std::map<transcription::ProviderId, std::deque<base::testing::Reply>> queued_;
  base::testing::Reply warm_ = base::testing::make_reply(200, "{}");
  // Last, so that it is destroyed first: its destructor joins the threads that run the handlers,
  // which read the members above, so none of them may go while a request is still being answered.
  base::testing::HttpServer server_;
};

}  // namespace cleanup::testing
