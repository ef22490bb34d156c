// Finished transcription jobs shaped for the history's tests, and numbered ids.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/api/account_sync/history/history.h"

namespace account_sync::history {

// Builds finished or running transcription jobs from a short description, so a test names just the
// fields it cares about. The defaults give job 1, succeeded, with no cleanup and no corrections,
// and `job` turns the description into the JobInput that a projection takes. Ids are a number
// padded to twelve digits: 7 gives an id ending in 000000000007, and the same number gives the
// same id again.
inline base::Uuid id_of(int n) { return *base::Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012d}", n)); }

struct FinishedJob {
  int id = 1;
  std::string raw = "hello wrold";
  std::optional<std::string> cleaned{};
  std::vector<transcription::Correction> corrections{};
  bool succeeded = true;
  std::uint64_t updated_at_ms = 2000;
  std::uint64_t recorded_at_ms = 1000;
};

inline JobInput job(const FinishedJob& shape) {
  transcription::Job job;
  job.id = id_of(shape.id);
  job.updated_at_ms = shape.updated_at_ms;
  job.request.options.vocabulary.corrections = shape.corrections;
  // `raw` and `cleaned` have an effect just for a succeeded job; the corrections are set in both
  // cases.
  if (shape.succeeded) {
    transcription::TranscriptionResult result;
    result.transcript.raw_text = shape.raw;
    result.transcript.selection = {transcription::ProviderId::openai, "gpt-4o-transcribe"};
    if (shape.cleaned) result.cleanup = transcription::cleanup_result::Succeeded{*shape.cleaned, {}};
    job.status = transcription::job_status::Succeeded{std::move(result)};
  } else {
    job.status = transcription::job_status::Transcribing{};
  }
  return JobInput{std::move(job), shape.recorded_at_ms};
}

// Corrects "wrold" to "world".
inline const std::vector<transcription::Correction> kFixWorld = {{"wrold", "world"}};

}  // namespace account_sync::history
