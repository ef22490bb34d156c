// Prepares a probe folder the way a real run leaves it, through the stores themselves: one native
// recording made two days ago and cut short by a crash (interrupted), and its transcription job,
// which succeeded with the raw transcript "synthetic fixture original". The recording's age gives a
// reviewed deletion of everything before today something to find. Prints the recording's id.
// Usage: probe_fixture ROOT
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "apps/api/jobs/disk.h"
#include "apps/desktop/storage/store.h"
#include "base/clock.h"
#include "base/clock_fake.h"

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "probe_fixture: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: probe_fixture ROOT");
  const std::filesystem::path root = argv[1];

  // The store stamps a recording with its clock's wall time; nothing else there reads the clock.
  auto two_days_ago = std::make_shared<base::FakeClock>();
  two_days_ago->set_unix_ms(base::system_clock()->unix_ms() - 2 * 24 * 60 * 60 * 1000);
  auto store = storage::Store::open(root / "Data" / "native-recordings", two_days_ago);
  if (!store) return fail(store.error());
  const auto id = base::Uuid::v4();
  auto journal = store->create(id, "en", 48'000, 1);
  if (!journal) return fail(journal.error());
  // Half a second of a quiet tone, committed twice as the recorder does.
  std::vector<std::int16_t> samples(12'000);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(3000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 48'000));
  for (int half = 0; half < 2; ++half) {
    if (auto appended = journal->append(samples); !appended) return fail(appended.error());
    if (auto committed = journal->commit(); !committed) return fail(committed.error());
  }
  if (auto finished = journal->finish(storage::Ending::interrupted); !finished) return fail(finished.error());

  auto jobs = jobs::disk::FileJobStore::open(root / "Data" / "jobs", {}, {}, base::system_clock());
  if (!jobs) return fail(jobs.error().message);
  transcription::TranscriptionRequest request;
  request.recording_id = id;
  request.idempotency_key = base::Uuid::v4();
  request.options.selection = {transcription::ProviderId::openai, "whisper-1"};
  auto job = (*jobs)->submit(request);
  if (!job) return fail(job.error().message);
  transcription::job_status::Succeeded done;
  done.result.transcript.raw_text = "synthetic fixture original";
  done.result.transcript.selection = request.options.selection;
  done.result.cleanup = transcription::cleanup_result::Off{};
  for (transcription::JobStatus next : {transcription::JobStatus{transcription::job_status::Transcribing{}},
                                        transcription::JobStatus{done}}) {
    auto changed = (*jobs)->change_status(job->id, next, std::nullopt, jobs::disk::Cancel::no);
    if (!changed) return fail(changed.error().message);
  }
  std::printf("%s\n", id.to_string().c_str());
  return 0;
}
