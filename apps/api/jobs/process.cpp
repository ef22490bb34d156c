#include <mutex>

#include "apps/api/desktop_settings/layout.h"
#include "apps/api/transcription/error.h"
#include "apps/api/jobs/runtime.h"
#include "base/result.h"

namespace jobs::runtime {

Result<std::uint64_t> max_upload_bytes(const limits::Limits::Lookup& lookup) {
  auto text = lookup("QUILLO_MAX_UPLOAD_BYTES");
  if (!text || !limits::valid_utf8(*text)) return 1'073'741'824;
  auto value = limits::parse_count(*text);
  if (!value || *value == 0)
    return std::unexpected(transcription::failure(transcription::ErrorCode::invalid_request,
                                            "QUILLO_MAX_UPLOAD_BYTES must be a positive integer.", false));
  return *value;
}

namespace {

Result<std::shared_ptr<Pipeline>> open_from_env() {
  auto data_dir = TRY(desktop_settings::data_dir(limits::process_env));
  auto upload = TRY(max_upload_bytes(limits::process_env));
  auto layout = TRY(desktop_settings::Layout::from_env());
  auto limits = TRY(limits::Limits::from_env());
  // The speech providers join this list as their adapters are built.
  auto pipeline = TRY(Pipeline::open_shared(data_dir, Providers{}, layout.state / "modes", limits, upload));
  auto jobs = TRY(pipeline->jobs()->all());
  for (const auto& job : jobs)
    if (std::holds_alternative<transcription::job_status::Succeeded>(job.status))
      pipeline->process_recorded_mode(job.id);
  pipeline->start_worker();
  return pipeline;
}

}  // namespace

Result<std::shared_ptr<Pipeline>> runtime() {
  // Held for the life of the process; one opening at a time, and a failed one is retried by the
  // next caller.
  static std::mutex opening;
  static std::shared_ptr<Pipeline> cell;
  std::lock_guard g(opening);
  if (cell) return cell;
  cell = TRY(open_from_env());
  return cell;
}

Result<std::shared_ptr<Pipeline>> selected(const std::shared_ptr<Pipeline>& state) {
  if (state) return state;
  return runtime();
}

}  // namespace jobs::runtime
