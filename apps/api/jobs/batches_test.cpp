/*
 * Exercises planning, storing, running and deleting batches against a real pipeline over a
 * temporary folder, with provider calls answered by a script. Tests reach the code either directly
 * through the batch service or as HTTP requests through a router built over the same pipeline. The
 * JSON files under data/batches are what survives restart(), so recovery tests save or run
 * something, reopen and read it back. Started batches run in the background: a test waits for
 * wait_idle(), or for a signal from the provider, before it looks at an item. The two fingerprint
 * tests need no pipeline and compare hashes directly.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "apps/api/cleanup/interfaces/processor_fake.h"
#include "apps/api/cleanup/interfaces/provider_fake.h"
#include "apps/api/cleanup/modes/historical.h"
#include "apps/api/http/answer.h"
#include "apps/api/http/testing/requests.h"
#include "apps/api/jobs/batches_fingerprint.h"
#include "apps/api/jobs/batches_service.h"
#include "apps/api/jobs/pipeline_fixture.h"
#include "apps/api/jobs/routes.h"
#include "apps/api/providers/provider_fake.h"
#include "base/fs/read.h"
#include "base/sync/notify.h"
#include "base/testing/temp_dir.h"

namespace jobs::batches {
namespace {

using providers::ProviderFake;
using transcription::ErrorCode;

// The default id is drawn anew on each call, so two calls with the same recordings describe two
// different batches. Pass an id when the request goes into a hand-built Batch, which carries the
// same id itself. The operation stays at its default, which the golden fingerprint below shows to
// be transcribe.
PlanRequest transcribe_request(std::vector<base::Uuid> recordings, base::Uuid id = base::Uuid::v4()) {
  PlanRequest r;
  r.id = id;
  // The third field names the stored version a cleanup reads; a transcription starts from the
  // audio and leaves it empty.
  for (const auto& recording : recordings) r.sources.push_back({recording, std::nullopt, std::nullopt});
  r.options.selection = {transcription::ProviderId::openai, "whisper-1"};
  r.options.output_language = transcription::output_language::Preserve{};
  r.options.cleanup = transcription::cleanup_policy::Off{};
  return r;
}

// One pipeline over a temporary data folder with a scripted provider; reopened to act as a restart.
class BatchesTest : public ::testing::Test {
 protected:
  // scratch lies beside data, so files prepared for a recording stay out of the folder the
  // pipeline manages. It must exist before the first recording() call.
  void SetUp() override {
    std::filesystem::create_directory(dir.path() / "scratch");
    open();
  }
  // The router shares ownership of the pipeline, so both are let go here, while the clock, the
  // provider and the folder still exist.
  void TearDown() override {
    router = http::Router{};
    pipeline.reset();
  }

  // The pipeline gets links as they stand at this moment, so a test that changes them must call
  // restart() for the change to count. A failed ASSERT ends only this helper, not the test that
  // called it.
  void open() {
    auto p = runtime::Pipeline::open_shared(dir.path() / "data", {provider}, dir.path() / "state/modes", {}, 1 << 20,
                                            {.clock = clock, .cadence = base::system_clock(), .batches = links});
    ASSERT_TRUE(p.has_value()) << p.error().message;
    pipeline = *p;
    // The routes are bound to one pipeline, so each opening needs a new router.
    router = jobs::routes(pipeline);
  }
  // The router holds the pipeline too: both go, as when the process ends.
  void restart() {
    router = http::Router{};
    pipeline.reset();
    open();
  }
  // Asks the current pipeline on each call, so that a call after restart() reaches the new service
  // and not the one that was closed.
  BatchService& service() {
    auto s = pipeline->batch_service();
    EXPECT_TRUE(s.has_value());
    return **s;
  }
  base::Uuid recording() { return jobs::testing::save_recording(*pipeline->recordings(), dir.path() / "scratch"); }

  http::Response call(std::string method, std::string path, std::string body = "") {
    return http::testing::send(router, std::move(method), std::move(path), std::move(body));
  }
  static base::json::Value json(const http::Response& r) { return base::json::Value::parse(r.body); }
  std::string plan_body(const PlanRequest& r) { return transcription::envelope_text(r); }
  std::filesystem::path batches_dir() { return dir.path() / "data/batches"; }

  base::testing::TempDir dir;
  // The clock and the provider are shared by each pipeline a test opens, so the time, the call
  // count and the used-up part of a script carry over a restart.
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::shared_ptr<ProviderFake> provider = std::make_shared<ProviderFake>();
  Links links;  // what the pipelines opened from here on ask of the text modes
  std::shared_ptr<runtime::Pipeline> pipeline;
  http::Router router;
};

// ---- storage ----

TEST_F(BatchesTest, OpenPausesRunningBatchesAndInterruptsRunningItems) {
  // A batch caught in the middle of a run: one item done, one in progress, one waiting. Opening
  // must change only what was under way, so the first and the last item serve as controls.
  Batch b;
  b.id = base::Uuid::v4();
  b.state = BatchState::running;
  b.request = transcribe_request({base::Uuid::v4(), base::Uuid::v4(), base::Uuid::v4()}, b.id);
  for (auto state : {ItemState::succeeded, ItemState::running, ItemState::queued}) {
    Item item;
    // items.size() is read before the push, so the items pair with sources 0, 1 and 2 in turn.
    item.source = b.request.sources[b.items.size()];
    item.state = state;
    b.items.push_back(item);
  }
  // This copy still has a running item but is itself only planned. It must come back planned,
  // which shows that pausing goes by the state of the batch and not by its items.
  Batch planned = b;
  planned.id = base::Uuid::v4();
  // The id stands in the batch and again in its request, so a copy needs the new one in both.
  planned.request.id = planned.id;
  planned.state = BatchState::planned;
  ASSERT_TRUE(service().save(b).has_value());
  ASSERT_TRUE(service().save(planned).has_value());

  restart();
  auto stored = service().get(b.id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->state, BatchState::paused);
  EXPECT_EQ(stored->items[0].state, ItemState::succeeded);
  EXPECT_EQ(stored->items[1].state, ItemState::interrupted);
  EXPECT_EQ(stored->items[1].error, std::string(kInterrupted));
  EXPECT_EQ(stored->items[2].state, ItemState::queued);
  EXPECT_EQ(service().get(planned.id)->state, BatchState::planned);
}

// Content that can be read but not parsed counts as lasting damage: the file is renamed, the
// listing goes on with the one good batch, and clearing the history later removes the renamed file
// too. The next test covers the other case, where the read itself fails.
TEST_F(BatchesTest, UnreadableFileIsSetAsideAndNeverBlocksListingDeletionOrClearing) {
  auto good = service().plan(*pipeline, transcribe_request({recording()}));
  ASSERT_TRUE(good.has_value());
  const auto broken = batches_dir() / (base::Uuid::v4().to_string() + ".json");
  // The name is a valid id with .json, so the file is taken for a batch and its content is what
  // fails. The temporary stream closes at the end of the statement, so the bytes are written
  // before the restart.
  std::ofstream(broken) << R"({"id":"trunc)";
  std::ofstream(batches_dir() / "left.json.tmp") << "partial";

  restart();  // the opening lists every batch: the damaged one must not fail it
  auto listed = call("GET", "/api/v1/batches");
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(json(listed)["data"].size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(broken));
  EXPECT_TRUE(std::filesystem::exists(broken.string() + ".unreadable"));

  auto deleted = call("DELETE", "/api/v1/history");
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_FALSE(std::filesystem::exists(broken.string() + ".unreadable"));
  EXPECT_FALSE(std::filesystem::exists(service().path(good->id)));
  EXPECT_TRUE(std::filesystem::exists(batches_dir() / "left.json.tmp"));  // not a batch file
}

// A batch file that cannot be read (here a folder in its place) is a storage error, and stays: a
// read that fails for a moment must not hide a good batch that clearing would then delete.
TEST_F(BatchesTest, AReadErrorIsReportedAndLeavesTheFileInPlace) {
  auto good = service().plan(*pipeline, transcribe_request({recording()}));
  ASSERT_TRUE(good.has_value());
  const auto unread = batches_dir() / (base::Uuid::v4().to_string() + ".json");
  // A folder makes the read fail for whatever user runs the test; permission bits would not stop
  // root.
  std::filesystem::create_directory(unread);
  auto listed = service().list();
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().code, transcription::ErrorCode::storage_failed);
  EXPECT_TRUE(std::filesystem::is_directory(unread));
  EXPECT_FALSE(std::filesystem::exists(unread.string() + ".unreadable"));
  // Clearing has to fail as a whole here: the good batch must still be on disk afterwards, not
  // deleted before the error was met.
  EXPECT_FALSE(service().clear_all().has_value());
  EXPECT_TRUE(std::filesystem::exists(service().path(good->id)));
  // The error is not remembered. Once the obstacle is gone, the same service lists the good batch
  // without being reopened.
  std::filesystem::remove(unread);
  EXPECT_EQ(service().list().value().size(), 1u);
}

// Checks both limits to the byte: a document of exactly kDocumentLimit bytes is stored and one
// more byte is refused, and the folder may reach kFolderLimit in total but not pass it.
TEST_F(BatchesTest, DocumentAndFolderLimitsHoldAtTheirBoundaries) {
  Batch b;
  b.id = base::Uuid::v4();
  b.request = transcribe_request({base::Uuid::v4()}, b.id);
  const auto base_size = base::json::to_text(b).size();
  // The letter x takes one byte in JSON and needs no escaping, so each one adds exactly one byte.
  // If the document were 400 bytes with an empty model, kDocumentLimit - 400 letters would fill it
  // up; the assertion below confirms the sum.
  b.provider_model.assign(kDocumentLimit - base_size, 'x');
  ASSERT_EQ(base::json::to_text(b).size(), kDocumentLimit);
  EXPECT_TRUE(service().save(b).has_value());
  b.provider_model.push_back('x');
  auto over = service().save(b);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, "Batch results exceed the retained document budget; originals remain saved.");

  // The other batch files total exactly what leaves room for a small document.
  b.provider_model.clear();
  // The file saved above is as large as a document may be. It has to go, since the sum below
  // counts on the filler being the only other file.
  ASSERT_TRUE(std::filesystem::remove(service().path(b.id)));
  const auto doc = base::json::to_text(b).size();
  // The filler is not named by an id, yet its bytes count towards the folder. With it in place
  // exactly doc bytes are free, which is what the next save needs.
  std::ofstream(batches_dir() / "filler.json") << std::string(kFolderLimit - doc, ' ');
  EXPECT_TRUE(service().save(b).has_value());
  EXPECT_TRUE(service().save(b).has_value()) << "a rewrite must not count its own file";
  Batch other = b;
  // Ids have a fixed text length, so this document is as long as the first one. The folder would
  // come to kFolderLimit + doc bytes, and the save is refused.
  other.id = base::Uuid::v4();
  auto full = service().save(other);
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().code, ErrorCode::rate_limited);
  EXPECT_EQ(full.error().message,
            "Historical batch storage is full (32 MiB); export and delete completed batch versions. Originals remain saved.");
}

// The failed item is the newest and also carries a version with the same fingerprint, so a lookup
// that went by time alone would return it. Of the two succeeded ones, created 2 must win over
// created 1.
TEST_F(BatchesTest, CachedTakesOnlySucceededVersionsNewestFirst) {
  auto make = [&](std::uint64_t created, ItemState state, std::string text) {
    Batch b;
    b.id = base::Uuid::v4();
    b.created_at_ms = created;
    b.request = transcribe_request({base::Uuid::v4()}, b.id);
    Version v;
    v.id = base::Uuid::v4();
    v.fingerprint = "f";
    v.text = std::move(text);
    Item item;
    item.source = b.request.sources[0];
    item.state = state;
    item.version = v;
    b.items.push_back(item);
    EXPECT_TRUE(service().save(b).has_value());
  };
  make(1, ItemState::succeeded, "old");
  make(3, ItemState::failed, "failed");
  make(2, ItemState::succeeded, "new");
  auto found = service().cached("f");
  // There are two layers to check: the outer result says whether the store could be searched, the
  // inner optional whether a version matched. A miss, as for g below, is a success that holds
  // nothing.
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->text, "new");
  EXPECT_FALSE(service().cached("g")->has_value());
}

TEST_F(BatchesTest, ClearSelectedDropsItemsAndRemovesEmptiedBatches) {
  // The first batch holds only a and the second holds both. Clearing a must therefore remove the
  // file of the first and leave b in the second.
  auto a = recording(), b = recording();
  auto one = service().plan(*pipeline, transcribe_request({a}));
  auto two = service().plan(*pipeline, transcribe_request({a, b}));
  ASSERT_TRUE(one.has_value() && two.has_value());
  ASSERT_TRUE(pipeline->clear_selected_storage({a}, runtime::Clear::history).has_value());
  EXPECT_FALSE(std::filesystem::exists(service().path(one->id)));
  auto kept = service().get(two->id);
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->items.size(), 1u);
  EXPECT_EQ(kept->items[0].source.recording_id, b);
  // The source list of the request shrinks together with the items, so the two still pair by
  // position.
  ASSERT_EQ(kept->request.sources.size(), 1u);
}

// ---- planning and fingerprints ----

TEST(BatchFingerprint, GoldenValueAndSensitivity) {
  // Stored results are found by their fingerprint, so a changed value means that results already
  // saved would no longer be reused. A failure here is more than a constant to update. The ids are
  // fixed although they do not enter the hash.
  auto request = transcribe_request({*base::Uuid::parse("00000000-0000-4000-8000-000000000001")},
                                    *base::Uuid::parse("00000000-0000-4000-8000-000000000002"));
  auto print = fingerprint(std::string(64, 'a'), request, default_identity());
  ASSERT_TRUE(print.has_value());
  // SHA-256 of {"identity":{"custom_models":[],"prompt_version":4},"input":"aa…a","operation":"transcribe",
  // "options":{"cleanup":{"mode":"off"},"input_language":"en","output_language":{"mode":"preserve"},
  // "selection":{"model":"whisper-1","provider":"openai"},"vocabulary":{"corrections":[],"hints":[],
  // "snippets":[]}},"profile":null,"stage":"vq113-stages-1"}, worked out apart from this code.
  EXPECT_EQ(*print, "0f5df142e5042d1f5da8e092cbb9124ca5ca5141a8704949e6dfbd62b1c48317");
  // The request id and sources are not part of the work.
  auto other = request;
  other.id = base::Uuid::v4();
  EXPECT_EQ(fingerprint(std::string(64, 'a'), other, default_identity()), print);
  // The model does affect the result, so changing it alone must give another fingerprint;
  // otherwise one model's text would be handed out as another's.
  other.options.selection.model = "gpt-4o-transcribe";
  EXPECT_NE(fingerprint(std::string(64, 'a'), other, default_identity()), print);
}

TEST(BatchFingerprint, AudioHashStreamsAcrossBlocks) {
  base::testing::TempDir dir;
  // Two full blocks and 7 bytes make the reading cross two block boundaries and end on a short
  // block. digest() hashes the same bytes in one piece, so both ways must agree.
  std::string bytes(kAudioBlockBytes * 2 + 7, '\0');
  // Since 31 is odd, the low byte runs through all 256 values before it repeats: 0, 31, 62 and so
  // on. A dropped or doubled byte at a boundary would shift the pattern and change the hash.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
  std::ofstream(dir.path() / "a.wav", std::ios::binary) << bytes;
  EXPECT_EQ(hash_audio(dir.path() / "a.wav"), digest(bytes));
  auto missing = hash_audio(dir.path() / "none.wav");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ErrorCode::storage_failed);
}

TEST_F(BatchesTest, PlanRefusalsBeforeAnythingIsRead) {
  auto r = recording();
  // One more than a batch may hold. The first 32 are used again below to show that the upper bound
  // itself is accepted.
  std::vector<base::Uuid> many(33);
  for (auto& id : many) id = base::Uuid::v4();
  auto cleanup_command = transcribe_request({r});
  cleanup_command.operation = Operation::cleanup;
  // The Command profile is picked by its position in the defaults; the assertion after it catches
  // a change in their order.
  cleanup_command.profile = cleanup::modes::ModeSettings::defaults().profiles.at(2);
  ASSERT_EQ(cleanup_command.profile->kind, cleanup::modes::ModeKind::command);
  auto big = transcribe_request({r});
  // The model name alone fills the whole allowance, so the JSON around it takes the request over
  // the limit.
  big.options.selection.model.assign(kMaxRequestBytes, 'm');

  struct Case {
    const char* name;
    PlanRequest request;
    const char* message;
  } cases[] = {
      {"no source", transcribe_request({}), "Select 1\u201332 saved items."},
      {"33 sources", transcribe_request(many), "Select 1\u201332 saved items."},
      {"a recording twice", transcribe_request({r, r}), "Select each recording only once."},
      {"settings over 128 KiB", big, "Batch settings exceed 128 KiB."},
      {"cleanup with a Command mode", cleanup_command, "Choose a Regular or Super cleanup mode."},
  };
  for (const auto& c : cases) {
    auto planned = service().plan(*pipeline, c.request);
    ASSERT_FALSE(planned.has_value()) << c.name;
    EXPECT_EQ(planned.error().message, c.message) << c.name;
    // A refused plan leaves no file behind, so its id is still free for a corrected request.
    EXPECT_FALSE(std::filesystem::exists(service().path(c.request.id))) << c.name;
  }
  std::vector<base::Uuid> thirty_two(many.begin(), many.begin() + 32);
  auto full = service().plan(*pipeline, transcribe_request(thirty_two));
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->items.back().state, ItemState::unavailable);  // no such recording; the plan still stands
  // An unavailable item has no audio to send, so it adds nothing to the estimate of paid work.
  EXPECT_EQ(full->likely_paid_items, 0u);
}

TEST_F(BatchesTest, RepostingAnIdAnswersTheStoredBatchOrRefusesOtherSettings) {
  // Posting the same id with the same settings returns what is stored, so a client may repeat a
  // request whose answer was lost. The same id with other settings is refused instead of replacing
  // the plan.
  auto request = transcribe_request({recording()});
  auto first = service().plan(*pipeline, request);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->items[0].state, ItemState::queued);
  EXPECT_EQ(first->items[0].fingerprint.size(), 64u);
  EXPECT_TRUE(first->paid_work);
  EXPECT_EQ(first->likely_paid_items, 1u);
  EXPECT_EQ(first->provider_model, "openai / whisper-1");
  // Time moves on so that a plan made anew would carry another creation time. Equality with the
  // first answer then shows that the stored batch came back.
  clock->advance(std::chrono::seconds(5));
  EXPECT_EQ(service().plan(*pipeline, request), first);
  auto changed = request;
  changed.options.input_language = transcription::InputLanguage::he;
  EXPECT_EQ(service().plan(*pipeline, changed).error().message, "Batch ID already belongs to different settings.");
}

TEST_F(BatchesTest, BatchHistoryIsFullAt128) {
  // save() does not apply the count limit, so 127 batches can be put in place directly. The plan
  // after the loop is number 128 and fits; the one after that is refused.
  for (std::size_t i = 0; i < kMaxBatches - 1; ++i) {
    Batch b;
    b.id = base::Uuid::v4();
    b.request = transcribe_request({base::Uuid::v4()}, b.id);
    ASSERT_TRUE(service().save(b).has_value());
  }
  auto last = transcribe_request({base::Uuid::v4()});
  ASSERT_TRUE(service().plan(*pipeline, last).has_value());
  auto refused = service().plan(*pipeline, transcribe_request({base::Uuid::v4()}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::rate_limited);
  EXPECT_EQ(refused.error().message, "Batch history is full; export results and delete completed batches first.");
  // The id is looked up before the batches are counted, so a batch already planned is still
  // answered when the history is full.
  EXPECT_TRUE(service().plan(*pipeline, last).has_value());
}

// ---- running through the routes ----

TEST_F(BatchesTest, PlanStartCancelMidItemThenDelete) {
  // The signal says that the provider has been asked, so the checks after the wait meet an item in
  // progress and not one still queued.
  base::sync::Notify called;
  provider->on_call = [&] { called.notify(); };
  // The rest of the test relies on this scripted call staying open until the batch is canceled.
  provider->script({{std::nullopt, true, false}});
  auto request = transcribe_request({recording()});
  const auto id = request.id.to_string();
  ASSERT_EQ(call("POST", "/api/v1/batches", plan_body(request)).status, 200);

  // An explicit false is a valid body with a refused choice and gives 400; a body without the
  // field is malformed and gives 422. Neither starts the batch, so the confirmed start after them
  // still finds it planned.
  auto unconfirmed = call("POST", "/api/v1/batches/" + id + "/start", R"({"api_version":"1","data":{"acknowledge_paid":false}})");
  EXPECT_EQ(unconfirmed.status, 400);
  EXPECT_EQ(json(unconfirmed)["error"]["message"], "Confirm potential paid cloud work before starting or resuming.");
  EXPECT_EQ(call("POST", "/api/v1/batches/" + id + "/start", R"({"api_version":"1","data":{}})").status, 422);
  auto started = call("POST", "/api/v1/batches/" + id + "/start", R"({"api_version":"1","data":{"acknowledge_paid":true}})");
  ASSERT_EQ(started.status, 200) << started.body;
  EXPECT_EQ(json(started)["data"]["state"], "running");
  ASSERT_TRUE(called.wait({}));

  // While an item runs, neither the batch nor the history can be deleted. Both refusals are
  // temporary, hence 429, and the first one names a waiting time.
  auto busy_delete = call("DELETE", "/api/v1/batches/" + id);
  EXPECT_EQ(busy_delete.status, 429);
  EXPECT_EQ(busy_delete.headers.get("retry-after"), "30");
  auto history = call("DELETE", "/api/v1/history");
  EXPECT_EQ(history.status, 429);
  EXPECT_EQ(json(history)["error"]["message"], "Cancel or finish historical processing before deleting its sources.");

  auto canceled = call("POST", "/api/v1/batches/" + id + "/cancel");
  ASSERT_EQ(canceled.status, 200);
  EXPECT_EQ(json(canceled)["data"]["state"], "canceled");
  EXPECT_EQ(json(canceled)["data"]["items"][0]["state"], "canceled");
  // The cancel answers with the canceled state while the worker may still be leaving its call.
  // Only after it is idle does the missing version show that no late result was stored.
  service().wait_idle();
  EXPECT_EQ(service().get(request.id)->items[0].version, std::nullopt);
  auto again = call("POST", "/api/v1/batches/" + id + "/start", R"({"api_version":"1","data":{"acknowledge_paid":true}})");
  EXPECT_EQ(json(again)["error"]["message"], "Only a planned or paused batch can start.");
  // With nothing running, clearing succeeds and takes the batch along, which is why the last
  // delete finds no batch.
  EXPECT_EQ(call("DELETE", "/api/v1/history").status, 200);
  EXPECT_EQ(call("POST", "/api/v1/batches/not-a-uuid/cancel").status, 400);
  auto gone = call("DELETE", "/api/v1/batches/" + id);
  EXPECT_EQ(gone.status, 400);
  EXPECT_EQ(json(gone)["error"]["message"], "Batch not found.");
}

TEST_F(BatchesTest, RestartMidItemShowsPausedWithInterruptedItem) {
  base::sync::Notify called;
  provider->on_call = [&] { called.notify(); };
  provider->script({{std::nullopt, true, false}});
  auto request = transcribe_request({recording()});
  const auto id = request.id.to_string();
  ASSERT_EQ(call("POST", "/api/v1/batches", plan_body(request)).status, 200);
  ASSERT_EQ(call("POST", "/api/v1/batches/" + id + "/start", R"({"api_version":"1","data":{"acknowledge_paid":true}})").status, 200);
  ASSERT_TRUE(called.wait({}));

  // The pipeline goes away while the provider call is still open, which stands for a process that
  // ends in the middle of an item.
  restart();
  auto listed = call("GET", "/api/v1/batches");
  ASSERT_EQ(listed.status, 200);
  auto batch = json(listed)["data"][0];
  EXPECT_EQ(batch["state"], "paused");
  EXPECT_EQ(batch["items"][0]["state"], "interrupted");
  EXPECT_EQ(batch["items"][0]["error"], kInterrupted);

  // Resuming runs the interrupted item again.
  ASSERT_EQ(call("POST", "/api/v1/batches/" + id + "/start", R"({"api_version":"1","data":{"acknowledge_paid":true}})").status, 200);
  // The provider outlived the restart and its one scripted step is used up, so this call gets the
  // fake's normal answer and the item can succeed.
  service().wait_idle();
  auto done = service().get(request.id);
  EXPECT_EQ(done->state, BatchState::complete);
  EXPECT_EQ(done->items[0].state, ItemState::succeeded);
}

TEST_F(BatchesTest, SecondRunReusesTheStoredResultWithoutAProviderCall) {
  auto r = recording();
  auto first = transcribe_request({r});
  ASSERT_EQ(call("POST", "/api/v1/batches", plan_body(first)).status, 200);
  ASSERT_EQ(call("POST", "/api/v1/batches/" + first.id.to_string() + "/start",
                 R"({"api_version":"1","data":{"acknowledge_paid":true}})").status, 200);
  service().wait_idle();
  ASSERT_EQ(provider->calls(), 1);
  auto produced = service().get(first.id)->items[0].version;
  ASSERT_TRUE(produced.has_value());
  // Without a script the fake answers with the recording's id, so the text shows which recording
  // was sent.
  EXPECT_EQ(produced->text, "words of " + r.to_string());

  // A new batch id with the same recording and options. The id is not part of the fingerprint, so
  // planning already finds the stored result and expects no paid item.
  auto second = transcribe_request({r});
  auto planned = json(call("POST", "/api/v1/batches", plan_body(second)))["data"];
  EXPECT_EQ(planned["items"][0]["reuse_available"], true);
  EXPECT_EQ(planned["likely_paid_items"], 0);
  ASSERT_EQ(call("POST", "/api/v1/batches/" + second.id.to_string() + "/start",
                 R"({"api_version":"1","data":{"acknowledge_paid":true}})").status, 200);
  service().wait_idle();
  EXPECT_EQ(provider->calls(), 1);
  auto reused = service().get(second.id)->items[0].version;
  ASSERT_TRUE(reused.has_value());
  // A reused result is stored as a version of its own: it has a new id and the same text, and
  // points back to the version it came from.
  EXPECT_EQ(reused->reused_from, produced->id);
  EXPECT_EQ(reused->text, produced->text);
  EXPECT_NE(reused->id, produced->id);
}

TEST_F(BatchesTest, ReplacedAudioFailsTheItemBeforeAnyProviderCall) {
  auto r = recording();
  auto request = transcribe_request({r});
  ASSERT_TRUE(service().plan(*pipeline, request).has_value());
  auto audio = pipeline->recordings()->audio(r);
  ASSERT_TRUE(audio.has_value());
  // Appending to the saved file itself changes its hash after the plan has recorded the old one.
  std::ofstream(audio->path, std::ios::binary | std::ios::app) << "more";
  ASSERT_TRUE(service().start(*pipeline, request.id, true).has_value());
  service().wait_idle();
  auto done = service().get(request.id);
  // Complete means that no item is left to run, not that all went well: the only item of this
  // batch failed.
  EXPECT_EQ(done->state, BatchState::complete);
  EXPECT_EQ(done->items[0].state, ItemState::failed);
  EXPECT_EQ(done->items[0].error, "Saved audio changed since planning; make a new plan.");
  EXPECT_EQ(provider->calls(), 0);
}

// The text-mode run owns a cleanup item's profile checks and makes them in order: a stored batch
// whose profile became a Command profile that is also invalid gets the validation's sentence, not
// the refusal of Command profiles.
TEST_F(BatchesTest, ACleanupItemHandsItsProfileToTheTextRunWhichValidatesBeforeRefusingCommand) {
  // The program's text-mode run over a scripted model that must never be asked.
  cleanup::ProcessorFake processor;
  cleanup::provider::CatalogFake models;
  base::FakeClock run_clock;
  // The lambda refers to the three locals above and is set before the restart, because the
  // pipeline takes its links when it opens.
  links.cleanup = [&](const cleanup::modes::ModeProfile& profile, const std::string& raw,
                      const transcription::Vocabulary& vocabulary, std::stop_token stop) {
    return cleanup::modes::historical::run(profile, raw, vocabulary, processor, models, run_clock, stop);
  };
  restart();

  // A transcription batch gives the version the cleanup reads.
  auto r = recording();
  auto transcribed = transcribe_request({r});
  ASSERT_TRUE(service().plan(*pipeline, transcribed).has_value());
  ASSERT_TRUE(service().start(*pipeline, transcribed.id, true).has_value());
  service().wait_idle();
  const auto version = service().get(transcribed.id)->items[0].version;
  // The transcript is needed as well as the text: the cleanup identity computed below is derived
  // from it.
  ASSERT_TRUE(version.has_value() && version->transcript.has_value());

  auto tidy = transcribe_request({});
  tidy.operation = Operation::cleanup;
  tidy.sources.push_back({r, std::nullopt, version->id});
  // Planning refuses a Command profile, so the batch is planned with a Regular one and changed in
  // the store afterwards.
  tidy.profile = cleanup::modes::ModeSettings::defaults().profiles.at(0);
  ASSERT_EQ(tidy.profile->kind, cleanup::modes::ModeKind::regular);
  auto planned = service().plan(*pipeline, tidy);
  ASSERT_TRUE(planned.has_value()) << planned.error().message;

  // The stored batch edited to an invalid Command profile, its fingerprint made to match.
  auto stored = *service().get(tidy.id);
  stored.request.profile->kind = cleanup::modes::ModeKind::command;
  stored.request.profile->instructions.clear();
  auto& item = stored.items[0];
  // The profile is part of the fingerprint, so the edit made the stored one stale. It is computed
  // again, with the input hash unchanged, so that the item gets as far as the text run.
  auto print = fingerprint(item.input_hash, stored.request, cleanup_identity(stored.execution_identity, *version->transcript));
  ASSERT_TRUE(print.has_value());
  item.fingerprint = *print;
  ASSERT_TRUE(service().save(stored).has_value());

  ASSERT_TRUE(service().start(*pipeline, tidy.id, true).has_value());
  service().wait_idle();
  const auto done = service().get(tidy.id);
  EXPECT_EQ(done->items[0].state, ItemState::failed);
  // The profile breaks two rules at once, being a Command profile and having no instructions, so
  // the sentence tells which check ran first.
  EXPECT_EQ(done->items[0].error, "Super and Command modes require processing instructions.");
  EXPECT_TRUE(processor.calls().empty());
}

}  // namespace
}  // namespace jobs::batches
