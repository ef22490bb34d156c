/*
 * Answers a request from the main window by reading all jobs, grouping them by recording and
 * turning each group into one JSON object. The groups only point into the job list, so that list
 * has to outlive them unchanged.
 */
#include "apps/desktop/dictation/saved_attempts.h"

#include <map>
#include <vector>

#include "apps/api/jobs/runtime.h"
#include "apps/desktop/ipc/security.h"
#include "base/json/codec.h"
#include "base/result.h"

namespace shell {
namespace {

using Json = base::json::Value;

Answer saved_attempts(Application& app, const security::Caller& caller) {
  TRY(security::window_only(caller, "main"));
  auto pipeline = app.service->pipeline();
  if (!pipeline) return std::unexpected(std::string(kSavedAttemptsUnavailable));
  auto jobs = (*pipeline)->jobs()->all();
  if (!jobs) return std::unexpected(std::string(kCouldNotRestoreAttempts));
  // Recordings in ascending id order; each keeps the store's listing order of its jobs.
  std::map<base::Uuid, std::vector<const transcription::Job*>> groups;
  // The first job of a recording creates its group, so no group is empty and `back()` below is
  // valid.
  for (const auto& job : *jobs) groups[job.request.recording_id].push_back(&job);
  Json answer = Json::array();
  for (const auto& [recording, group] : groups) {
    const auto& last = *group.back();
    Json history = Json::array();
    // Stops before the last job, which goes out as `job`: a group of three gives indexes 0 and 1,
    // a group of one gives an empty history.
    for (std::size_t i = 0; i + 1 < group.size(); ++i) history.push_back(base::json::to_value(*group[i]));
    answer.push_back(Json{{"id", recording.to_string()},
                          {"request", base::json::to_value(last.request)},
                          {"job", base::json::to_value(last)},
                          {"history", std::move(history)}});
  }
  return answer;
}

}  // namespace

Operations saved_attempts_operations(std::shared_ptr<Application> app) {
  Operations ops;
  // The handler keeps a share of the application, so the reference it passes on stays valid.
  ops["saved_attempts"] = [app](const security::Caller& caller, const Json&) { return saved_attempts(*app, caller); };
  return ops;
}

}  // namespace shell
