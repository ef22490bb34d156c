// One local text worker run: a packaged `llama-server` started as a private child on a loopback
// port of its own, with a per-start token in a key file, awaited until it lists the model on the
// requested processor, asked one chat completion under a JSON schema, and stopped again. No worker
// and no key file outlive the call, whether it succeeds, fails or its caller gives up.
//
// The worker is trusted only while every listener on its port belongs to its own process group:
// the token and the user's text are never sent to a port another process has taken.
#pragma once

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "apps/api/local_stt/catalog/model.h"
#include "apps/api/transcription/error.h"
#include "base/clock.h"
#include "base/json/document.h"

namespace cleanup::local_text::runtime {

// The run's deadlines; the defaults are the product's.
struct Timing {
  std::chrono::milliseconds load_timeout{std::chrono::seconds(180)};
  std::chrono::milliseconds poll_interval{250};
  // How long a listed model may go without the worker's offload line before the processor check
  // gives up on it.
  std::chrono::milliseconds processor_grace{std::chrono::seconds(2)};
  std::chrono::milliseconds probe_timeout{std::chrono::seconds(2)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(2)};
  std::chrono::milliseconds request_timeout{std::chrono::seconds(600)};
  std::chrono::milliseconds exit_wait{std::chrono::seconds(5)};
};

struct Worker {
  std::filesystem::path runtime_dir;  // the folder holding `llama-server`
  std::filesystem::path models_dir;   // the working folder: weights and the key file
  const local_stt::catalog::ModelSpec* model = nullptr;
  bool gpu = false;  // the GPU arguments, and the offload the processor check demands
};

// The largest answer body read from the worker.
inline constexpr std::uint64_t kMaxAnswerBytes = 1'000'000;

// The model's message content exactly as the worker returned it (possibly empty), or the run's
// error. A stop request ends the run with `interrupted`. Blocks for the whole run; any thread.
transcription::Result<std::string> generate(const Worker& worker, std::string_view system, std::string_view user,
                                            const Timing& timing, base::Clock& clock, std::stop_token stop = {});

// The error of an unusable answer: `invalid_provider_response`, retryable.
transcription::ApiError invalid();

}  // namespace cleanup::local_text::runtime
