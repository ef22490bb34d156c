// What the delivery asks of the text-mode service about a finished job: whether its recording had a
// mode bound and what the mode's run produced, the wait for the run to settle, and the receipt and
// notice after an insertion. The mode service implements it; tests use the fake beside it. Calls may
// block (the waits); any thread but the main one.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/json/document.h"
#include "base/uuid.h"

namespace shell::delivery {

struct Attempt {
  bool command = false;    // the mode's kind is `command`: the text replaces a selection
  bool succeeded = false;  // with `text` as its output
  std::string text;
  bool original_used = false;       // the diagnostics say the original transcript was used
  base::json::Value diagnostics{};  // the attempt's diagnostics, for the notice
};

struct LiveProcessing {
  bool bound = false;  // the recording was captured with a mode bound to it
  std::optional<Attempt> attempt;
};

class ModeResults {
 public:
  virtual ~ModeResults() = default;
  // Errors are sentences for the user.
  virtual std::expected<LiveProcessing, std::string> live_processing(const base::Uuid& job) = 0;
  // Waits until the job's mode processing has settled, or until `stop` (which ends the wait, not
  // the run).
  virtual std::expected<base::json::Value, std::string> prepare_delivery(const base::Uuid& job,
                                                                          std::stop_token stop) = 0;
  virtual void record_delivery(const base::Uuid& job, bool copied, bool pasted, std::optional<std::uint64_t> stop_ms,
                               std::optional<std::string> app) = 0;
  // Waits for the job's mode run to settle (or until `stop`) and answers the text it delivers.
  virtual std::expected<std::string, std::string> delivery_text(const base::Uuid& job, std::stop_token stop) = 0;
  // A sentence about the result (the original was kept, ...) or nothing.
  virtual std::optional<std::string> delivery_notice(const base::json::Value& diagnostics) = 0;
};

// Obtains the mode service, or the sentence why it is unavailable.
using ModeResultsSource = std::function<std::expected<std::shared_ptr<ModeResults>, std::string>()>;

}  // namespace shell::delivery
