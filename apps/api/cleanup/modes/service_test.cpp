/*
 * Exercises the mode service against real files in a temporary folder. Most tests plant attempts
 * or raw bytes where the service keeps its own, then open, list or reconcile, and check both the
 * returned values and what is left on disk. The capture tests work through the service's own calls
 * and add stray files only to show what a removal must not touch. No test here starts a run, so a
 * pending attempt on disk always stands for one that was cut off.
 */
#include "apps/api/cleanup/modes/service.h"

#include <gtest/gtest.h>

#include "apps/api/cleanup/modes/captured.h"
#include "apps/api/cleanup/modes/retention.h"
#include "apps/api/cleanup/modes/service_fixture.h"
#include "apps/api/private_files/private_files.h"
#include "base/fs/read.h"
#include "base/fs/status.h"

namespace cleanup::modes {
namespace {

using testing::profile_of;
using testing::ServiceFixture;
using transcription::ErrorCode;

// Builds the attempt in memory only; put stores it. As in a real start, the operation id doubles
// as the attempt id. All three context fields are filled so that erasing them shows, and the fixed
// creation time lets a test force ties in the sort order.
ProcessingAttempt attempt_for(const transcription::Job& job, ModeKind kind, AttemptState state,
                              std::uint64_t created_at_ms = 1, std::optional<base::Uuid> id = std::nullopt) {
  ProcessingAttempt a;
  a.id = id.value_or(base::Uuid::v4());
  a.job_id = job.id;
  a.created_at_ms = created_at_ms;
  a.profile = profile_of(kind);
  a.request = {a.id, a.profile.id, a.profile.revision, {"Mail", "selected words", "clipboard words"}};
  a.raw_text = "hello there";
  a.input_text = "hello there";
  a.prompt_version = 4;
  a.state = std::move(state);
  return a;
}

// The file goes to the job's folder as the attempt id plus .json, the place the service reads. A
// failed assertion ends this helper only, and the calling test carries on.
void put(ServiceFixture& f, const ProcessingAttempt& a) {
  ASSERT_TRUE(private_files::private_dir(f.job_dir(a.job_id)).has_value());
  ASSERT_TRUE(private_files::write_json(f.job_dir(a.job_id) / (a.id.to_string() + ".json"), a).has_value());
}

// Bytes go in as given, without passing through a type, which lets tests plant damaged JSON and
// half-written files.
void write_raw(const std::filesystem::path& path, std::string_view bytes) {
  ASSERT_TRUE(private_files::private_dir(path.parent_path()).has_value());
  ASSERT_TRUE(private_files::write_bytes(path, bytes).has_value());
}

bool present(const std::filesystem::path& path) { return *base::fs::is_present(path); }

// The sweep is bounded: temporary files go from job folders and from captures, while one at the
// top of the modes folder or in an unrelated subfolder stays.
TEST(ModeServiceOpening, SweepRemovesLeftoversAndMinimisesSucceededAttempts) {
  ServiceFixture f;
  auto job = f.job();
  auto done = attempt_for(job, ModeKind::super, attempt_state::Succeeded{"Hello there."});
  auto waiting = attempt_for(job, ModeKind::super, attempt_state::Pending{});
  put(f, done);
  put(f, waiting);
  const auto modes = f.dir.path() / "modes";
  write_raw(f.job_dir(job.id) / "x.1234.tmp", "partial");
  write_raw(modes / "captures" / "y.1234.tmp", "partial");
  write_raw(modes / "stray.tmp", "kept");
  write_raw(modes / "notes" / "z.tmp", "kept");

  // The fixture's first opening found no files, so it takes a second one to sweep what was planted
  // above.
  f.reopen();

  EXPECT_FALSE(present(f.job_dir(job.id) / "x.1234.tmp"));
  EXPECT_FALSE(present(modes / "captures" / "y.1234.tmp"));
  EXPECT_TRUE(present(modes / "stray.tmp"));
  EXPECT_TRUE(present(modes / "notes" / "z.tmp"));
  // Read straight from disk, because listing the attempts would itself repair the pending one and
  // hide what the sweep had left.
  auto swept = *private_files::read_json<ProcessingAttempt>(f.service->attempt_path(job.id, done.id));
  EXPECT_TRUE(swept.request.context.empty());
  // The digest is that of the request as it was, context included, so a repeat can still join.
  EXPECT_EQ(swept.request_digest, retention::digest(done.request).value());
  // A pending attempt must come through the sweep unchanged, context included; settling it is left
  // to the listing.
  auto left = *private_files::read_json<ProcessingAttempt>(f.service->attempt_path(job.id, waiting.id));
  EXPECT_EQ(left, waiting);
}

TEST(ModeServiceOpening, UnreadableAttemptIsSetAsideAndTheServiceStillOpens) {
  ServiceFixture f;
  auto job = f.job();
  auto good = attempt_for(job, ModeKind::command, attempt_state::Succeeded{"done"});
  put(f, good);
  // The name has the form of an attempt file and the content is valid JSON, but it cannot be read
  // as an attempt.
  const auto bad = f.job_dir(job.id) / (base::Uuid::v4().to_string() + ".json");
  write_raw(bad, R"({"id":"from a newer version"})");

  f.reopen();

  EXPECT_FALSE(present(bad));
  auto aside = bad;
  // Appends to the whole name, giving id.json.unreadable, so the file no longer ends in .json but
  // keeps its bytes and its id.
  aside += ".unreadable";
  EXPECT_TRUE(present(aside));
  ASSERT_EQ(f.service->set_aside().size(), 1u);
  EXPECT_EQ(f.service->set_aside()[0].file, aside);
  auto list = f.service->attempts(job.id);
  ASSERT_TRUE(list.has_value()) << list.error().message;
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, good.id);
}

// A pending attempt that no run is working on counts as interrupted. Super becomes a success
// carrying the input text, while command and regular become retryable failures. Order is by
// creation time, then id: the attempt from time 1 comes first, and the two from time 5 follow as
// low, then high.
TEST(ModeServiceListing, RepairsInterruptedRunsByKindAndSorts) {
  ServiceFixture f;
  auto job = f.job();
  const auto low = *base::Uuid::parse("00000000-0000-4000-8000-000000000001");
  const auto high = *base::Uuid::parse("ffffffff-ffff-4fff-bfff-ffffffffffff");
  auto super = attempt_for(job, ModeKind::super, attempt_state::Pending{}, 5, high);
  // Set so that its removal can be seen below: once the original text stands in, no model may be
  // named as its source.
  super.diagnostics.selected_model = testing::kModel;
  auto command = attempt_for(job, ModeKind::command, attempt_state::Pending{}, 5, low);
  auto older = attempt_for(job, ModeKind::regular, attempt_state::Pending{}, 1);
  put(f, super);
  put(f, command);
  put(f, older);
  // A JSON string holding an attempt id, in the form that a start writes. It shares the folder
  // with the attempts but must not be listed as one: five files here, three results.
  write_raw(f.job_dir(job.id) / "selected", "\"" + command.id.to_string() + "\"");
  // A damaged file found by a listing is set aside too, instead of failing the job for good.
  write_raw(f.job_dir(job.id) / (base::Uuid::v4().to_string() + ".json"), "{");

  auto list = f.service->attempts(job.id);
  ASSERT_TRUE(list.has_value()) << list.error().message;
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].id, older.id);
  EXPECT_EQ((*list)[1].id, low);
  EXPECT_EQ((*list)[2].id, high);

  const auto& repaired_super = (*list)[2];
  ASSERT_TRUE(std::holds_alternative<attempt_state::Succeeded>(repaired_super.state));
  EXPECT_EQ(std::get<attempt_state::Succeeded>(repaired_super.state).text, "hello there");
  EXPECT_TRUE(repaired_super.diagnostics.original_used);
  EXPECT_EQ(repaired_super.diagnostics.original_reason, ErrorCode::interrupted);
  EXPECT_FALSE(repaired_super.diagnostics.selected_model.has_value());
  EXPECT_TRUE(repaired_super.request.context.empty());
  for (const auto& failed : {(*list)[0], (*list)[1]}) {
    ASSERT_TRUE(std::holds_alternative<attempt_state::Failed>(failed.state));
    const auto& error = std::get<attempt_state::Failed>(failed.state).error;
    EXPECT_EQ(error.code, ErrorCode::interrupted);
    EXPECT_TRUE(error.retryable);
    EXPECT_EQ(error.message, "Processing was interrupted. Retry explicitly; the original transcript is available.");
  }
  // The repairs are on disk.
  EXPECT_EQ(*private_files::read_json<ProcessingAttempt>(f.service->attempt_path(job.id, high)), repaired_super);
  // The damaged file was planted after opening, so this entry can only come from the listing.
  EXPECT_EQ(f.service->set_aside().size(), 1u);
}

TEST(ModeServiceListing, JobMustExistAndMayHaveNoFolder) {
  ServiceFixture f;
  auto job = f.job();
  auto empty = f.service->attempts(job.id);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  const auto unknown = base::Uuid::v4();
  // The folder exists but the job does not, which shows that the job store decides and files alone
  // do not make a job.
  write_raw(f.job_dir(unknown) / "x.json", "{}");
  auto missing = f.service->attempts(unknown);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "Transcription job was not found.");
}

TEST(ModeCaptures, BindIsIdempotentAndRefusesADifferentSnapshot) {
  ServiceFixture f;
  const auto recording = base::Uuid::v4();
  auto super = profile_of(ModeKind::super);
  // Lets the application name into the snapshot; a context field that the profile does not permit
  // is left out, as the next test shows.
  super.context.application = true;
  auto first = f.service->bind_capture(recording, super, {"Mail", "", ""}, false);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(first->context.application, "Mail");
  EXPECT_EQ(f.processor->warmed().size(), 1u);
  auto again = f.service->bind_capture(recording, super, {"Mail", "", ""}, false);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(f.processor->warmed().size(), 1u);  // only a fresh binding warms

  // Each pass changes one thing. The first keeps the profile and flips only the pending flag; the
  // second keeps the flag and raises only the revision. Either is enough to be refused.
  for (bool pending : {true, false}) {
    auto changed = super;
    if (!pending) ++changed.revision;
    auto refused = f.service->bind_capture(recording, changed, {"Mail", "", ""}, pending);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "This recording already has a different mode snapshot.");
  }
}

TEST(ModeCaptures, CompletingAPendingContextOnceAndWakingWaiters) {
  ServiceFixture f;
  auto super = profile_of(ModeKind::super);
  super.context.selected_text = true;
  const auto kept = base::Uuid::v4();
  const auto refused = base::Uuid::v4();
  ASSERT_TRUE(f.service->bind_capture(kept, super, {}, true).has_value());
  ASSERT_TRUE(f.service->bind_capture(refused, super, {}, true).has_value());
  EXPECT_TRUE(*f.service->context_pending(kept));

  // Subscribed before the completion, so its wake-up is already waiting when try_recv looks, with
  // no need to sleep.
  auto receiver = f.service->subscribe();
  EXPECT_TRUE(*f.service->complete_context_capture(kept, ContextSnapshot{"App", "words", ""}));
  EXPECT_FALSE(std::holds_alternative<base::sync::Broadcast<std::uint64_t>::Empty>(receiver.try_recv()));
  auto stored = **f.service->captured_mode(kept);
  // The profile permits the selected text but not the application, so "App" is dropped and "words"
  // stays.
  EXPECT_EQ(stored.context, (ContextSnapshot{"", "words", ""}));
  EXPECT_FALSE(stored.context_pending);
  EXPECT_FALSE(stored.context_erased);
  // The first completion closed the snapshot, so a second one reports false and its text is not
  // taken.
  EXPECT_FALSE(*f.service->complete_context_capture(kept, ContextSnapshot{"", "other", ""}));

  // An oversized context is dropped, not reported: the snapshot closes as erased.
  EXPECT_TRUE(*f.service->complete_context_capture(refused, ContextSnapshot{std::string(70'000, 'a'), "", ""}));
  auto erased = **f.service->captured_mode(refused);
  EXPECT_TRUE(erased.context_erased);
  EXPECT_TRUE(erased.context.empty());

  // An unknown recording is no error: completing reports false, and reading gives an empty value.
  EXPECT_FALSE(*f.service->complete_context_capture(base::Uuid::v4(), std::nullopt));
  EXPECT_FALSE(f.service->captured_mode(base::Uuid::v4())->has_value());
}

// Temporary files are matched by the recording id at the start of their name, so the other
// recording's leftover survives.
TEST(ModeCaptures, RemovingDeletesOnlyThatRecordingsFiles) {
  ServiceFixture f;
  const auto gone = base::Uuid::v4();
  const auto other = base::Uuid::v4();
  ASSERT_TRUE(f.service->bind_capture(gone, profile_of(ModeKind::regular), {}, false).has_value());
  const auto captures = f.dir.path() / "modes" / "captures";
  write_raw(captures / (gone.to_string() + ".abc.tmp"), "x");
  write_raw(captures / (other.to_string() + ".abc.tmp"), "x");
  ASSERT_TRUE(f.service->remove_capture(gone).has_value());
  EXPECT_FALSE(f.service->captured_mode(gone)->has_value());
  EXPECT_FALSE(present(captures / (gone.to_string() + ".abc.tmp")));
  EXPECT_TRUE(present(captures / (other.to_string() + ".abc.tmp")));
  EXPECT_TRUE(f.service->remove_capture(gone).has_value());  // nothing left is no error
}

// Start-up forgets the snapshots of recordings that exist nowhere, and nothing else.
TEST(ModeCaptures, ReconcilingRemovesOnlySnapshotsOfRecordingsNotKept) {
  ServiceFixture f;
  EXPECT_TRUE(f.service->reconcile_captures({}).has_value());  // no folder yet
  const auto kept = base::Uuid::v4(), gone = base::Uuid::v4();
  for (const auto& id : {kept, gone})
    ASSERT_TRUE(f.service->bind_capture(id, profile_of(ModeKind::regular), {}, false).has_value());
  const auto captures = f.dir.path() / "modes" / "captures";
  // None of these is exactly a recording id followed by .json: one has no id, two end in .tmp and
  // one differs in case.
  const std::string strays[] = {"notes.json", gone.to_string() + ".tmp", gone.to_string() + ".abc.tmp",
                                gone.to_string() + ".JSON"};
  for (const auto& name : strays) write_raw(captures / name, "x");

  // The argument lists the recordings to keep, so a snapshot whose id is absent from it is
  // deleted.
  ASSERT_TRUE(f.service->reconcile_captures({kept}).has_value());
  EXPECT_TRUE(f.service->captured_mode(kept)->has_value());
  EXPECT_FALSE(f.service->captured_mode(gone)->has_value());
  // Even temporary files bearing the removed recording's id stay here, unlike with remove_capture.
  for (const auto& name : strays) EXPECT_TRUE(present(captures / name)) << name;
}

}  // namespace
}  // namespace cleanup::modes
