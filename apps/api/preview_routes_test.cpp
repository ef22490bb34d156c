/*
 * Exercises the preview endpoints by handing requests straight to the service's router. The
 * fixture builds a service over a temporary directory with one provider that blocks inside its
 * calls, so a test can look at the service while a preview, a job or a cache clearing is in
 * progress. A typical test posts a multipart body, waits for the provider to start, checks the
 * pending state, releases the provider and waits for the slot before it reads the outcome.
 * Releasing and waiting must come in that order, because the slot stays taken while the provider
 * is held.
 */
#include "apps/api/preview_routes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <thread>

#include "apps/api/app.h"
#include "apps/api/http/error_response.h"
#include "apps/api/jobs/pipeline_fixture.h"
#include "apps/api/jobs/test_support.h"
#include "apps/api/service.h"
#include "base/fs/folder.h"
#include "base/testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// A local provider whose previews wait until the test lets them answer, and whose transcriptions
// wait for their stop, so a job stays unfinished.
class HeldLocal final : public providers::TranscriptionProvider {
 public:
  providers::ProviderInfo info() const override {
    return {transcription::ExecutionLocation::self_hosted_server, true, true, transcription::ProviderId::local};
  }
  bool automatic_retry(const transcription::ApiError&) const override { return false; }
  bool automatic_retry_ready() const override { return true; }
  // While clearing is held, clear_preview (which history deletion calls with the preview slot
  // still taken) waits until the test lets it go.
  void clear_preview() override {
    std::unique_lock lock(mutex_);
    // Counted before the wait, so wait_clearing can see a call that is still blocked here.
    ++clearing_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !hold_clearing_; });
  }
  transcription::Result<providers::PreviewResult> preview(const providers::SavedAudio& audio,
                                                          const transcription::TranscriptionOptions&,
                                                          std::stop_token) override {
    // One mutex and one condition variable serve several different predicates. That is why each
    // change uses notify_all: waking a single waiter could pick one whose predicate is still
    // false.
    std::unique_lock lock(mutex_);
    ++started_;
    audio_bytes_ = audio.metadata.byte_length;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
    // Each release answers one preview, and the next one blocks again. A release that comes before
    // the preview has started is not lost, because the flag stays set until a preview takes it.
    released_ = false;
    return providers::PreviewResult("hello there");
  }
  transcription::Result<transcription::Transcript> transcribe(const providers::SavedAudio&,
                                                              const transcription::TranscriptionOptions&,
                                                              std::stop_token stop) override {
    // The mutex and condition are local and the predicate is constantly false, so nothing but the
    // stop token can end this wait. The _any variant is used because std::condition_variable has
    // no wait that takes a stop token.
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, stop, [] { return false; });
    return std::unexpected(transcription::failure(transcription::ErrorCode::interrupted, "stopped", transcription::Retry::no));
  }
  // The count covers the whole life of the object, not the previews running now: after one
  // finished preview, waiting for the second means passing 2.
  void wait_started(int count) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return started_ >= count; });
  }
  void release() {
    std::lock_guard g(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  void hold_clearing(bool hold) {
    std::lock_guard g(mutex_);
    hold_clearing_ = hold;
    cv_.notify_all();
  }
  int clearings() {
    std::lock_guard g(mutex_);
    return clearing_;
  }
  void wait_clearing(int count) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return clearing_ >= count; });
  }
  std::uint64_t audio_bytes() {
    std::lock_guard g(mutex_);
    return audio_bytes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int started_ = 0;
  bool released_ = false;
  int clearing_ = 0;
  bool hold_clearing_ = false;
  std::uint64_t audio_bytes_ = 0;
};

class PreviewRoutes : public ::testing::Test {
 protected:
  // The held provider is the only one handed to the service, and both directories lie inside the
  // temporary one, so tests share no stored data.
  PreviewRoutes() {
    std::map<std::string, std::string> variables{{"QUILLO_DATA_DIR", (dir / "data").string()},
                                                 {"QUILLO_STATE_DIR", (dir / "state").string()}};
    service = api::Service::create(api::Config::from(std::move(variables)), base::system_clock(), base::system_clock(), {local});
    router = app(service, dir / "web");
  }

  // The boundary is fixed to "b" and must match the content type set in post. Neither argument may
  // contain a line that starts with "--b", or the body would split in the wrong place.
  static std::string form(const std::string& request, const std::string& audio) {
    return "--b\r\ncontent-disposition: form-data; name=\"request\"\r\n\r\n" + request +
           "\r\n--b\r\ncontent-disposition: form-data; name=\"audio\"; filename=\"a.wav\"\r\n\r\n" + audio +
           "\r\n--b--\r\n";
  }
  // Only the provider name varies. Passing "openai" therefore gives a request that is well formed
  // but names a provider that is not local.
  static std::string request_json(const char* provider = "local") {
    return std::string(R"({"recording_id":"6f1c2a4e-8d3b-4c5a-9e7f-0a1b2c3d4e5f","options":{"selection":{"provider":")") +
           provider +
           R"(","model":"whisper-tiny"},"input_language":"en","output_language":{"mode":"preserve"},)"
           R"("vocabulary":{"hints":[],"corrections":[],"snippets":[]},"cleanup":{"mode":"off"}}})";
  }
  http::Response post(const std::string& body) {
    http::Request r;
    r.method = "POST";
    r.path = "/api/v1/transcriptions/preview";
    r.headers.add("content-type", "multipart/form-data; boundary=b");
    r.body = http::buffer_body(body);
    return router->handle(r);
  }
  http::Response status(const std::string& id) {
    http::Request r;
    r.method = "GET";
    r.path = "/api/v1/transcriptions/preview/" + id;
    return router->handle(r);
  }
  http::Response delete_history() {
    http::Request r;
    r.method = "DELETE";
    r.path = "/api/v1/history";
    return router->handle(r);
  }
  // The two operations that remove stored data, each as the status it answers: history deletion
  // through its route, storage clearing (a desktop command) through the pipeline.
  struct Removal {
    const char* name;
    std::function<int()> run;
  };
  // The callbacks capture the fixture, so they must not outlive the test. Both report plain HTTP
  // status numbers, which lets one loop check the two operations against the same expectations.
  std::vector<Removal> removals() {
    return {{"history deletion", [this] { return delete_history().status; }},
            {"storage clearing", [this] {
               auto pipeline = service->pipeline();
               if (!pipeline) return http::response_error(pipeline.error()).status;
               // The id is freshly generated and belongs to no stored recording, so what the tests
               // observe is the effect on previews.
               auto cleared = (*pipeline)->clear_selected_storage({base::Uuid::v4()}, jobs::runtime::Clear::history);
               return cleared ? 200 : http::response_error(cleared.error()).status;
             }}};
  }
  // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
  std::string accepted_id(const http::Response& answer) {
    EXPECT_EQ(answer.status, 202) << answer.body;
    return base::json::Value::parse(answer.body)["id"].get<std::string>();
  }

  // The background task has stored its outcome once it gave the slot back.
  void wait_slot_free() {
    // The wait gives up after 10 seconds and reports nothing itself. The status checks that follow
    // it are what would show a stuck task.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (service->preview()->slot()->available() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
  }
  std::size_t preview_folders() {
    // A previews directory that cannot be listed, for example because it does not exist yet,
    // counts as zero folders.
    auto entries = base::fs::list_dir(dir / "data/previews");
    return entries ? entries->size() : 0;
  }

  // Declared first and so destroyed last: the directory outlives the service and router that work
  // in it.
  base::testing::TempDir dir;
  std::shared_ptr<HeldLocal> local = std::make_shared<HeldLocal>();
  std::shared_ptr<api::Service> service;
  std::shared_ptr<const http::Router> router;
};

TEST_F(PreviewRoutes, AcceptedThenPendingThenProvisionalText) {
  // Past the service-wide 2 MiB cut: the preview route carries its own 64 MiB limit.
  const std::string audio(3 * 1024 * 1024, 'a');
  auto accepted = post(form(request_json(), audio));
  ASSERT_EQ(accepted.status, 202) << accepted.body;
  const auto id = base::json::Value::parse(accepted.body)["id"].get<std::string>();
  // Without this wait the provider might not have recorded the audio length yet, and the next
  // check would race with it.
  local->wait_started(1);
  // All 3,145,728 bytes must reach the provider, which shows the upload was neither refused nor
  // cut at 2,097,152.
  EXPECT_EQ(local->audio_bytes(), audio.size());
  auto pending = status(id);
  EXPECT_EQ(pending.status, 202);
  EXPECT_EQ(pending.body, accepted.body);

  // The first preview still holds the only slot. The refused second request must not leave a
  // folder either, so the count stays at 1.
  EXPECT_EQ(post(form(request_json(), "x")).status, 429);
  EXPECT_EQ(preview_folders(), 1u);

  local->release();
  wait_slot_free();
  auto done = status(id);
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.body, R"({"provisional":true,"text":"hello there"})");
  // Asking again gives the same text: reading a result does not use it up.
  EXPECT_EQ(status(id).body, done.body);
  EXPECT_EQ(status(base::Uuid::v4().to_string()).status, 404);
  // The folder goes when the preview ends, while its text can still be fetched.
  EXPECT_EQ(preview_folders(), 0u);

  // Pausing drops the stored result, so an id that answered 200 now answers 404, and a new preview
  // gets the same 429 as when the slot is taken. The returned value stays in scope until the test
  // ends.
  auto paused = service->preview()->pause();
  ASSERT_TRUE(paused.has_value());
  EXPECT_EQ(status(id).status, 404);
  EXPECT_EQ(post(form(request_json(), "x")).status, 429);
}

TEST_F(PreviewRoutes, RefusalsLeaveNoFolder) {
  struct Case {
    std::string body;
    const char* message;
  };
  // Each body breaks one rule, and the message tells which check refused it. The 16,385 spaces are
  // one byte over 16 KiB (16,384) and are not valid JSON either, so that case also shows that the
  // size is checked before the options are parsed.
  for (const auto& c : {
           Case{form(request_json("openai"), "x"), "Live precomputation supports local models only."},
           Case{form(R"({"recording_id":"6f1c2a4e-8d3b-4c5a-9e7f-0a1b2c3d4e5f"})", "x"), "Invalid preview options."},
           Case{form(std::string(16'385, ' '), "x"), "Preview options exceed 16 KiB."},
           Case{"--b\r\ncontent-disposition: form-data; name=\"audio\"\r\n\r\nx\r\n--b--\r\n",
                "Expected preview request then audio."},
           Case{"--b\r\ncontent-disposition: form-data; name=\"request\"\r\n\r\n" + request_json() +
                    "\r\n--b\r\ncontent-disposition: form-data; name=\"other\"\r\n\r\nx\r\n--b--\r\n",
                "Expected preview audio."},
       }) {
    auto answer = post(c.body);
    EXPECT_EQ(answer.status, 400) << c.message;
    EXPECT_NE(answer.body.find(c.message), std::string::npos) << answer.body;
  }
  EXPECT_EQ(preview_folders(), 0u);
  // A refusal must give the slot back too, or one bad request would block later previews.
  EXPECT_EQ(service->preview()->slot()->available(), 1u);
}

TEST_F(PreviewRoutes, UnfinishedJobRefusesPreview) {
  auto pipeline = service->pipeline();
  ASSERT_TRUE(pipeline.has_value());
  std::filesystem::create_directories(dir / "scratch");
  auto recording = jobs::testing::save_recording(*(*pipeline)->recordings(), dir / "scratch");
  // The held provider's transcribe returns only when stopped, so this job is certain to be
  // unfinished when the preview is posted. The answer is then 409, a conflict with the job, and
  // not the 429 of a busy slot.
  auto job = (*pipeline)->jobs()->submit(jobs::testing::request_for(recording, transcription::ProviderId::local));
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(post(form(request_json(), "x")).status, 409);
  EXPECT_EQ(preview_folders(), 0u);
}

TEST_F(PreviewRoutes, RemovingDataWhileAPreviewRunsIsRefusedAndLeavesThePreview) {
  const auto id = accepted_id(post(form(request_json(), "x")));
  local->wait_started(1);
  for (const auto& removal : removals()) EXPECT_EQ(removal.run(), 409) << removal.name;
  // Deletion is asked for once more to read its message, which removals() does not pass on. A
  // refused deletion changes nothing, so repeating it is harmless.
  auto refused = delete_history();
  EXPECT_NE(refused.body.find("Wait for local preview inference to finish before deleting history."), std::string::npos)
      << refused.body;
  EXPECT_EQ(status(id).status, 202);

  // The preview survives the refusals: once released it still finishes and its text can be
  // fetched.
  local->release();
  wait_slot_free();
  EXPECT_EQ(status(id).status, 200);
}

TEST_F(PreviewRoutes, RemovingDataDropsTheStoredPreviewAndTurnsPreviewsAwayUntilItEnds) {
  // Both removals run against the same service, so the second pass also depends on the first
  // having left the slot free and clearing released.
  for (const auto& removal : removals()) {
    const auto id = accepted_id(post(form(request_json(), "x")));
    local->release();
    wait_slot_free();
    ASSERT_EQ(status(id).status, 200) << removal.name;

    // The removal stops in the providers' cache clearing, its last step under the slot.
    local->hold_clearing(true);
    // The counter is never reset, so the wait below is relative to this reading. The hold is set
    // before the thread starts, otherwise the removal could run through clearing before the test
    // looks.
    const int cleared = local->clearings();
    // Written by the removing thread and read only after join, which orders the two accesses, so a
    // plain int is enough.
    int answered = 0;
    std::jthread removing([&] { answered = removal.run(); });
    local->wait_clearing(cleared + 1);
    EXPECT_EQ(post(form(request_json(), "x")).status, 429) << removal.name;
    EXPECT_EQ(status(id).status, 404) << removal.name;
    // The checks above are EXPECTs, so this line is reached even when they fail. Leaving the scope
    // early would make the jthread's destructor join a thread that is still blocked in
    // clear_preview.
    local->hold_clearing(false);
    removing.join();
    EXPECT_EQ(answered, 200) << removal.name;

    EXPECT_EQ(status(id).status, 404) << removal.name;
    EXPECT_EQ(preview_folders(), 0u) << removal.name;
    EXPECT_EQ(service->preview()->slot()->available(), 1u) << removal.name;
  }
  // Once the removal ended the slot is free again.
  accepted_id(post(form(request_json(), "x")));
  // Lets the last preview finish, so no task is left blocked in the provider when the fixture is
  // torn down.
  local->release();
  wait_slot_free();
}

}  // namespace
