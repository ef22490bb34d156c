// Prepares a probe folder the way a real run leaves it, through the stores themselves: one native
// recording made two days ago and cut short by a crash (interrupted), and its transcription job,
// which succeeded with the raw transcript "synthetic fixture original". The recording's age gives a
// reviewed deletion of everything before today something to find. Prints the recording's id.
// With COUNT, writes instead COUNT finished recordings of a second each, one a minute back from now,
// each with its succeeded job: a history as a long-time user's start-up reads it.
// Usage: probe_fixture ROOT [COUNT]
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

// One succeeded transcription of `recording` with `text` as its raw transcript.
std::expected<void, std::string> transcribed(jobs::disk::FileJobStore& jobs, const base::Uuid& recording,
                                             const std::string& text) {
  transcription::TranscriptionRequest request;
  request.recording_id = recording;
  request.idempotency_key = base::Uuid::v4();
  request.options.selection = {transcription::ProviderId::openai, "whisper-1"};
  auto job = jobs.submit(request);
  if (!job) return std::unexpected(job.error().message);
  transcription::job_status::Succeeded done;
  done.result.transcript.raw_text = text;
  done.result.transcript.selection = request.options.selection;
  done.result.cleanup = transcription::cleanup_result::Off{};
  for (transcription::JobStatus next : {transcription::JobStatus{transcription::job_status::Transcribing{}},
                                        transcription::JobStatus{done}}) {
    auto changed = jobs.change_status(job->id, next, std::nullopt, jobs::disk::Cancel::no);
    if (!changed) return std::unexpected(changed.error().message);
  }
  return {};
}

int history(const std::filesystem::path& root, int count) {
  auto clock = std::make_shared<base::FakeClock>();
  const auto now = base::system_clock()->unix_ms();
  auto store = storage::Store::open(root / "Data" / "native-recordings", clock);
  if (!store) return fail(store.error());
  auto jobs = jobs::disk::FileJobStore::open(root / "Data" / "jobs", {}, {}, base::system_clock());
  if (!jobs) return fail(jobs.error().message);
  std::vector<std::int16_t> second(16'000);
  for (std::size_t i = 0; i < second.size(); ++i)
    second[i] = static_cast<std::int16_t>(3000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 16'000));
  for (int n = 0; n < count; ++n) {
    clock->set_unix_ms(now - static_cast<std::int64_t>(count - n) * 60'000);
    const auto id = base::Uuid::v4();
    auto journal = store->create(id, "en", 16'000, 1);
    if (!journal) return fail(journal.error());
    if (auto appended = journal->append(second); !appended) return fail(appended.error());
    if (auto committed = journal->commit(); !committed) return fail(committed.error());
    if (auto finished = journal->finish(storage::Ending::complete); !finished) return fail(finished.error());
    if (auto done = transcribed(**jobs, id, "dictation number " + std::to_string(n + 1)); !done) return fail(done.error());
  }
  std::printf("%d\n", count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return fail("usage: probe_fixture ROOT [COUNT]");
  const std::filesystem::path root = argv[1];
  if (argc == 3) return history(root, std::atoi(argv[2]));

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
  if (auto done = transcribed(**jobs, id, "synthetic fixture original"); !done) return fail(done.error());
  std::printf("%s\n", id.to_string().c_str());
  return 0;
}
