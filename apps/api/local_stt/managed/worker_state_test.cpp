/*
 * Checks the JSON text of worker states, the equality that tells one worker process from another,
 * and the form and redaction of a worker's generated secrets. It works on plain values and starts
 * no worker.
 */
#include "apps/api/local_stt/managed/worker_state.h"

#include <gtest/gtest.h>

#include "apps/api/local_stt/managed/auth.h"

namespace local_stt::managed {
namespace {

// The text is compared exactly, so renaming or reordering a member fails here. The ready case is
// given process 4242 and port 8080, and neither may show up in its JSON.
TEST(WorkerState, JsonFormIsTaggedAndLeavesOutProcessAndPort) {
  struct Case {
    WorkerState state;
    std::string_view json;
  } cases[] = {
      {worker::Idle{}, R"({"state":"idle"})"},
      {worker::MissingRuntime{"ffmpeg_missing"}, R"({"state":"missing_runtime","detail":"ffmpeg_missing"})"},
      {worker::MissingWeights{"base"}, R"({"state":"missing_weights","model":"base"})"},
      {worker::Starting{"base", 17}, R"({"state":"starting","model":"base","since_ms":17})"},
      {worker::Ready{"base", "metal GPU", "metal", 5, 2, 4242, 8080},
       R"({"state":"ready","model":"base","device":"metal GPU","backend":"metal","started_at_ms":5,"restarts":2})"},
      {worker::Failed{"base", "worker_exited", 3}, R"({"state":"failed","model":"base","error":"worker_exited","restarts":3})"},
      {worker::Stopping{"base"}, R"({"state":"stopping","model":"base"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::json::to_text(c.state), c.json);
}

TEST(WorkerState, ReadyStatesDifferingOnlyInProcessOrPortAreNotEqual) {
  const worker::Ready ready{"base", "CPU", "cpu", 5, 0, 100, 8080};
  auto other_pid = ready;
  other_pid.pid = 101;
  auto other_port = ready;
  other_port.port = 8081;
  EXPECT_EQ(WorkerState(ready), WorkerState(ready));
  // These two states have the same JSON, so comparing the texts would miss the change from process
  // 100 to 101.
  EXPECT_NE(WorkerState(ready), WorkerState(other_pid));
  EXPECT_NE(WorkerState(ready), WorkerState(other_port));
  EXPECT_NE(base::json::to_text(WorkerState(ready)), base::json::to_text(WorkerState(worker::Idle{})));
}

TEST(WorkerAuth, FreshHexSecretsAndARedactingSender) {
  const auto a = auth::WorkerAuth::generate();
  const auto b = auth::WorkerAuth::generate();
  for (const auto& secret : {a.token, a.instance}) {
    // 64 lowercase hex digits carry 32 bytes.
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos) << secret;
  }
  EXPECT_NE(a.token, a.instance);
  EXPECT_NE(a, b);
  auto request = a.authorize({});
  // The token is the one secret a request carries; the instance is not sent along.
  ASSERT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.headers[0].value, "Bearer " + a.token);
  EXPECT_TRUE(request.headers[0].sensitive);
  // Every occurrence is replaced, even two tokens with nothing between them.
  EXPECT_EQ(a.redact("t=" + a.token + a.token + " i=" + a.instance), "t=[redacted][redacted] i=[redacted]");
}

}  // namespace
}  // namespace local_stt::managed
