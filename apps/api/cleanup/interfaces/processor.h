// What dictation mode runs ask of the text-model client (`CloudText` is the one implementation).
//
// The generating operations block until the model has answered or failed. Tasks in this program
// are threads, so an asynchronous model request is a blocking call that the caller runs on the
// shared runtime; `stop` is the caller's way of dropping the request (a hedge that no longer needs
// it, a run that is cancelled): the transfer ends promptly and the call returns an error. The other
// operations never wait for the network (they may read the key store). Any thread, concurrently.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "apps/api/cleanup/interfaces/response_times.h"
#include "apps/api/transcription/error.h"
#include "apps/api/transcription/request.h"

namespace cleanup {

class Processor {
 public:
  virtual ~Processor() = default;

  // The model's answer text (never empty) to `system` and `input`, asked with balanced reasoning.
  virtual transcription::Result<std::string> generate(const transcription::ModelSelection& selection,
                                                      std::string_view system, std::string_view input,
                                                      std::stop_token stop = {}) = 0;
  // The same, with the faster reasoning setting when `fast` (a mode's fast processing).
  virtual transcription::Result<std::string> generate_mode(const transcription::ModelSelection& selection,
                                                           std::string_view system, std::string_view input,
                                                           bool fast, std::stop_token stop = {}) = 0;
  // Starts a small background request that opens a connection to the model's service ahead of a
  // run; returns at once and reports nothing.
  virtual void warm(const transcription::ModelSelection& selection) = 0;
  // Whether a request for the model with the current key would be refused as cooling down.
  virtual bool cooling_down(const transcription::ModelSelection& selection) = 0;
  // The process-wide response-time table; every client answers the same one.
  virtual std::shared_ptr<ResponseTimes> response_times() = 0;
};

}  // namespace cleanup
