/*
 * Runs one mode profile over an already saved transcript and hands back just the text. The profile
 * is checked first, then a throwaway attempt is filled in memory and passed to the shared
 * processing run inside a deadline wrapper. The identity and the attempt take their prompt version
 * from the same constant, so a bump shows in both at once.
 */
#include "apps/api/cleanup/modes/historical.h"

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/modes/attempt.h"
#include "apps/api/cleanup/modes/processing.h"
#include "base/json/codec.h"
#include "base/result.h"

namespace cleanup::modes::historical {

base::json::Value historical_identity(const custom::CustomModels& models) {
  base::json::Value out = base::json::Value::object();
  out["custom_models"] = base::json::to_value(models.models());
  out["prompt_version"] = kPromptVersion;
  return out;
}

transcription::Result<std::string> run(const ModeProfile& profile, const std::string& raw_text,
                                       const transcription::Vocabulary& vocabulary, Processor& processor,
                                       const provider::Catalog& models, base::Clock& clock, std::stop_token stop) {
  // Comes before the kind check, so a Command profile that is also malformed reports its own
  // profile error.
  TRY(validate_profile(profile, models));
  if (profile.kind == ModeKind::command)
    return std::unexpected(processing::invalid(
        "Historical cleanup supports Regular or Super modes; choose an explicit cleanup mode."));
  ProcessingAttempt attempt;
  attempt.id = base::Uuid::v4();
  attempt.created_at_ms = clock.unix_ms();
  attempt.profile = profile;
  attempt.request = ProcessRequest{base::Uuid::v4(), profile.id, profile.revision, {}};
  attempt.raw_text = raw_text;
  attempt.input_text = raw_text;
  attempt.prompt_version = kPromptVersion;
  attempt.state = attempt_state::Pending{};

  const auto body = [&](std::stop_token deadline) {
    // Either the batch's stop or the deadline abandons the run.
    std::stop_source either;
    // A stop callback whose token is already stopped fires in its constructor, so a stop requested
    // before the run starts still reaches `either`. Both are declared after `either` and therefore
    // destroyed before it.
    std::stop_callback on_deadline(deadline, [&] { either.request_stop(); });
    std::stop_callback on_stop(stop, [&] { either.request_stop(); });
    return processing::run(attempt, vocabulary, processor, std::nullopt, clock, either.get_token());
  };
  auto result = processing::within_deadline(processing::polish_timeout(profile, processor), body, clock,
                                            "Historical cleanup timed out; the original raw transcript remains saved.");
  return result;
}

}  // namespace cleanup::modes::historical
