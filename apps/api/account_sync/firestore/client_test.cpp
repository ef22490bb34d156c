// The single request path over real HTTP against the stand-in: the classification of answers, the
// 4 MiB cap, the guard at its three points, stalls and dropped connections, and the checks of the
// client's own settings.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "apps/api/account_sync/testing/remote_fixture.h"

namespace account_sync::firestore {
namespace {

using testing::derived_data;
using testing::hint_data;
using testing::original_data;
using testing::RemoteFixture;
using testing::test_id;

using base::testing::make_reply;
using base::testing::Reply;
using Kind = CallError::Kind;
using sync::RemoteError;

Reply json_reply(int status, std::string body) {
  Reply r = make_reply(status, std::move(body));
  r.content_type = "application/json";
  return r;
}

// Builds the error object that classify reads, for example
// {"error":{"code":1,"status":"ABORTED"}}. The code stays 1 in every row because only the HTTP
// status and the text are judged.
std::string error_body(std::string_view status) {
  return R"({"error":{"code":1,"status":")" + std::string(status) + R"("}})";
}

TEST(FirestoreCall, ClassificationTable) {
  struct Row {
    int status;
    std::string body;
    CallError expected;
  };
  // Several rows pair a code with a text that points elsewhere, to fix the order of the tests in
  // classify. 404 with "ABORTED" must stay NotFound, while 401 with "ABORTED" must become Aborted.
  // Rows with an empty, HTML or numeric status show that an unreadable text falls back to the
  // code.
  const Row rows[] = {
      {404, error_body("ABORTED"), {Kind::NotFound, RemoteError::permission_denied}},
      {409, error_body("ALREADY_EXISTS"), {Kind::Aborted, RemoteError::busy}},
      {400, error_body("ALREADY_EXISTS"), {Kind::PreconditionFailed, RemoteError::permission_denied}},
      {400, error_body("FAILED_PRECONDITION"), {Kind::PreconditionFailed, RemoteError::permission_denied}},
      {401, error_body("ABORTED"), {Kind::Aborted, RemoteError::busy}},
      {401, error_body("UNAUTHENTICATED"), CallError::of(RemoteError::reauth_required)},
      {429, "", CallError::of(RemoteError::busy)},
      {403, error_body("PERMISSION_DENIED"), CallError::of(RemoteError::permission_denied)},
      {400, error_body("RESOURCE_EXHAUSTED"), CallError::of(RemoteError::busy)},
      {503, "<html>down</html>", CallError::of(RemoteError::offline)},
      {500, error_body("INTERNAL"), CallError::of(RemoteError::offline)},
      {418, "", CallError::of(RemoteError::invalid_response)},
      {400, R"({"error":{"status":5}})", CallError::of(RemoteError::invalid_response)},
      {302, "", CallError::of(RemoteError::invalid_response)},
  };
  RemoteFixture f;
  auto remote = f.remote();
  for (const auto& row : rows) {
    Reply reply = json_reply(row.status, row.body);
    // The address leads away from the test server, so a client that followed it would miss the
    // expected invalid_response.
    if (row.status == 302) reply.headers.push_back({"Location", "http://127.0.0.1:1/elsewhere"});
    f.standin.script_next(reply);
    auto answer = remote->call("GET", f.names().account());
    ASSERT_FALSE(answer.has_value()) << row.status << " " << row.body;
    EXPECT_EQ(answer.error(), row.expected) << row.status << " " << row.body;
  }
  // The redirect was not followed, and every request carried the bearer token.
  EXPECT_EQ(f.standin.requests().size(), std::size(rows));
  for (const auto& r : f.standin.requests()) EXPECT_EQ(r.header("Authorization"), "Bearer " + f.token);
}

TEST(FirestoreCall, SuccessBodiesAndTheCap) {
  RemoteFixture f;
  auto remote = f.remote();
  f.standin.script_next(json_reply(200, "not json"));
  // Unreadable JSON under a 200 is still a success for call(); only the account read further down
  // turns it into an error.
  EXPECT_EQ(remote->call("GET", f.names().account()).value(), json::Value(nullptr));

  // A chunked answer does not state its size in the head, so the cap has to hold while pieces are
  // counted. Each round takes a body of exactly the cap and then one byte more.
  for (bool chunked : {false, true}) {
    Reply exact = make_reply(200);
    exact.generated_size = kMaxAnswerBytes;
    exact.chunked = chunked;
    f.standin.script_next(exact);
    EXPECT_TRUE(remote->call("GET", f.names().account()).has_value()) << chunked;
    Reply over = exact;
    over.generated_size = kMaxAnswerBytes + 1;
    f.standin.script_next(over);
    auto refused = remote->call("GET", f.names().account());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), CallError::of(RemoteError::invalid_response)) << chunked;
  }
  // A 200 whose body does not decode as an account is invalid for the account read.
  f.standin.script_next(json_reply(200, "not json"));
  EXPECT_EQ(remote->account().error(), RemoteError::invalid_response);
}

TEST(FirestoreCall, GuardTurningFalseBetweenHeadAndBodyIsSuperseded) {
  RemoteFixture f;
  f.joined();
  std::mutex m;
  std::condition_variable cv;
  int calls = 0;
  bool signed_in = true;
  // The guard and the release thread share the counter and the flag, so both use the mutex. The
  // notification wakes the thread waiting for the second call.
  auto remote = Firestore::guarded(f.remote(), [&] {
    std::lock_guard lock(m);
    ++calls;
    cv.notify_all();
    return signed_in;
  });
  auto stall = std::make_shared<base::testing::Stall>();
  // Zero bytes means the head goes out and the body is held back completely, which opens the gap
  // this test needs.
  f.standin.shape_next([stall](Reply& r) {
    r.stall_in_body = stall;
    r.stall_after_bytes = 0;
  });
  std::thread release([&] {
    // The order matters. The flag may turn false only after the second guard call has answered
    // true, or the refusal would come at the head instead. The body is let go last, so the third
    // call is sure to see the change.
    stall->wait_reached();
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return calls >= 2; });  // before the request and once the head is in
    signed_in = false;
    lock.unlock();
    stall->release();
  });
  auto answer = remote->call("GET", f.names().account());
  // Joined before the counter is read without the lock.
  release.join();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), CallError::of(RemoteError::superseded));
  // One call before the request, one at the head and one after the body.
  EXPECT_EQ(calls, 3);

  // A guard that is already false sends nothing.
  const auto sent = f.standin.requests().size();
  EXPECT_EQ(remote->call("GET", f.names().account()).error(), CallError::of(RemoteError::superseded));
  EXPECT_EQ(f.standin.requests().size(), sent);
}

TEST(FirestoreCall, StallAndDroppedConnectionAreOffline) {
  RemoteFixture f;
  // A short total timeout lets the stalled answer end in 300 ms instead of the default time.
  auto remote = f.remote(std::chrono::milliseconds(300));
  Reply stalled = json_reply(200, "[]");
  stalled.stall_before_head = std::make_shared<base::testing::Stall>();
  f.standin.script_next(stalled);
  EXPECT_EQ(remote->call("GET", f.names().account()).error(), CallError::of(RemoteError::offline));

  // The full body would be valid JSON, as leading spaces are allowed, and it is far below the cap.
  // Only the cut after 1000 of its 100002 bytes can make the call fail.
  Reply cut = json_reply(200, std::string(100000, ' ') + "[]");
  cut.cut_after_bytes = 1000;
  f.standin.script_next(cut);
  EXPECT_EQ(remote->call("GET", f.names().account()).error(), CallError::of(RemoteError::offline));

  // Nothing listens on this port, so the connection itself fails and no head arrives.
  base::testing::ClosedPort closed;
  auto nowhere =
      Firestore::create("http://127.0.0.1:" + std::to_string(closed.port()) + "/v1", "p", "u1", "t", client().value());
  EXPECT_EQ(nowhere->account().error(), RemoteError::offline);
}

TEST(FirestoreCall, TokenMustBeTheAccountsAndUnexpired) {
  RemoteFixture f;
  f.joined();
  // A valid token of another user asks for this account: the server refuses it, and a new sign-in
  // would not help. The expired token below belongs to the right user, so there the answer is to
  // sign in again.
  auto other = f.remote(kTimeout, testing::FirestoreStandIn::token("u2"));
  EXPECT_EQ(other->account().error(), RemoteError::permission_denied);
  auto expired = f.remote(kTimeout, testing::FirestoreStandIn::token("u1", 1000));
  EXPECT_EQ(expired->account().error(), RemoteError::reauth_required);
}

TEST(FirestoreCreate, ChecksItsSettings) {
  auto http = client().value();
  // Each refused line breaks one rule: an empty project, a capital letter, an underscore, a slash
  // in the uid, plain http to a host that is not loopback, a scheme other than http or https even
  // on loopback, and no client.
  EXPECT_FALSE(Firestore::create("https://h/v1", "", "u", "t", http));
  EXPECT_FALSE(Firestore::create("https://h/v1", "Proj", "u", "t", http));
  EXPECT_FALSE(Firestore::create("https://h/v1", "my_proj", "u", "t", http));
  EXPECT_FALSE(Firestore::create("https://h/v1", "p", "a/b", "t", http));
  EXPECT_FALSE(Firestore::create("http://example.com/v1", "p", "u", "t", http));
  EXPECT_FALSE(Firestore::create("ftp://127.0.0.1/v1", "p", "u", "t", http));
  EXPECT_FALSE(Firestore::create("https://h/v1", "p", "u", "t", nullptr));
  // All trailing slashes go, because call() puts its own between the base and the path.
  auto ok = Firestore::create("https://firestore.example/v1///", "proj-2-x", "u", "t", http);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->base_url(), "https://firestore.example/v1");
  EXPECT_TRUE(Firestore::create("http://localhost:9/v1", "p", "u", "t", http));
}

TEST(FirestoreAccount, MissingIsNothingAndUpdateTimeMayBeAbsent) {
  RemoteFixture f;
  auto remote = f.remote();
  auto missing = remote->read_account();
  // A missing account is a successful read that holds nothing, so the outer result has a value and
  // the inner one is empty.
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(*missing);
  // The consent is made by the same encoder the client uses, so the handwritten answer around it
  // lacks only the updateTime.
  const std::string consent = json::compact(encode_value(wire::Consent::initial("u1").encode()));
  f.standin.script_next(json_reply(
      200,
      R"({"name":"x","fields":{"account_epoch":{"integerValue":"1"},"account_state":{"stringValue":"active"},"consent":)" +
          consent + "}}"));
  auto found = remote->read_account();
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->second, "");
  EXPECT_EQ((*found)->first.consent, wire::Consent::initial("u1"));
}

}  // namespace
}  // namespace account_sync::firestore
