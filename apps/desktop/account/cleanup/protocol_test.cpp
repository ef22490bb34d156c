/*
 * Checks the pure protocol helpers between the app's account operations and the service's JSON,
 * mostly as tables of input and expected result that print the failing row. Request bodies are
 * built from an Op and read back into an Action, so the two directions are held to agree. Replies
 * are mapped from status and body to a Failure, a Progress or an AccountDocument. No test needs a
 * server or shares state with another.
 */
#include "apps/desktop/account/cleanup/protocol.h"

#include <gtest/gtest.h>

namespace account::cleanup {
namespace {

using Value = base::json::Value;
using lifecycle::Category;

TEST(CleanupBase, OnlyHttpsOrLoopbackHttpWithoutCredentialsQueryOrFragment) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://account.example/", "https://account.example"},
      {"https://account.example/api//", "https://account.example/api"},
      {"http://127.0.0.1:4711", "http://127.0.0.1:4711"},
      {"http://[::1]:4711/", "http://[::1]:4711"},
      {"http://localhost:4711", "http://localhost:4711"},
      {"http://account.example", std::nullopt},
      {"http://127.0.0.2:4711", std::nullopt},
      {"https://user@account.example", std::nullopt},
      {"https://user:pw@account.example", std::nullopt},
      {"https://account.example/?a=1", std::nullopt},
      {"https://account.example/#top", std::nullopt},
      {"ftp://account.example", std::nullopt},
      {"account.example", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(checked_base(text), expected) << text;
}

// A known error text decides before the status does: 429 alone is unavailable, but 429 with
// "rate_limited" is rate_limited. An unknown text, or an error that is not a string such as 7,
// falls back to the status, where 429 and the 5xx rows give unavailable and the 400 and 401 rows
// give invalid_response.
TEST(CleanupFailure, ErrorTextFirstThenStatus) {
  const std::tuple<int, const char*, Failure> cases[] = {
      {503, "", Failure::unavailable},
      {429, "", Failure::unavailable},
      {500, R"({"error":"whatever"})", Failure::unavailable},
      {400, "", Failure::invalid_response},
      {401, "", Failure::invalid_response},
      {400, R"({"error":"stale_consent"})", Failure::stale},
      {401, R"({"error":"unauthenticated"})", Failure::reauth_required},
      {403, R"({"error":"not_owner"})", Failure::refused},
      {404, R"({"error":"not_found"})", Failure::refused},
      {400, R"({"error":"invalid_request"})", Failure::refused},
      {409, R"({"error":"stale_epoch"})", Failure::stale},
      {409, R"({"error":"idempotency_conflict"})", Failure::stale},
      {503, R"({"error":"unavailable"})", Failure::unavailable},
      {429, R"({"error":"rate_limited"})", Failure::rate_limited},
      {401, R"({"error":"reauth_required"})", Failure::reauth_required},
      {410, R"({"error":"account_unavailable"})", Failure::account_unavailable},
      {400, R"({"error":7})", Failure::invalid_response},
  };
  for (const auto& [status, body, expected] : cases) {
    // An empty row text stands for a reply without JSON, which the transport also hands over as
    // null.
    const Value value = *body ? Value::parse(body) : Value(nullptr);
    EXPECT_EQ(failure(status, value), expected) << status << " " << body;
  }
}

// The number must arrive as a string under "integerValue"; the JSON number 3 is refused, as is a
// string under another type key. The two long rows are 2^64-1, the largest value that fits, and
// 2^64, which must be refused rather than wrap to 0.
TEST(CleanupInteger, DigitsWithAnOptionalPlusThatFit64Bits) {
  const std::pair<Value, std::optional<std::uint64_t>> cases[] = {
      {{{"integerValue", "42"}}, 42},
      {{{"integerValue", "+7"}}, 7},
      {{{"integerValue", "18446744073709551615"}}, UINT64_MAX},
      {{{"integerValue", "18446744073709551616"}}, std::nullopt},
      {{{"integerValue", "-1"}}, std::nullopt},
      {{{"integerValue", ""}}, std::nullopt},
      {{{"integerValue", "+"}}, std::nullopt},
      {{{"integerValue", "1a"}}, std::nullopt},
      {{{"integerValue", 3}}, std::nullopt},
      {{{"stringValue", "3"}}, std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(integer(value), expected) << value.dump();
}

// A receipt may carry just four of the seven Progress names. "failed" is a valid Progress, yet it
// is refused here, so reading the state through the whole enum would accept too much. Case
// matters, and a missing state or a null receipt gives nothing.
TEST(CleanupReceipt, FourStatesAndNothingElse) {
  const std::pair<Value, std::optional<Progress>> cases[] = {
      {{{"state", "pending"}}, Progress::pending},
      {{{"state", "running"}}, Progress::running},
      {{{"state", "failed_retryable"}}, Progress::failed_retryable},
      {{{"state", "completed"}}, Progress::completed},
      {{{"state", "failed"}}, std::nullopt},
      {{{"state", "Completed"}}, std::nullopt},
      {Value::object(), std::nullopt},
      {Value(nullptr), std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(receipt_state(value), expected) << value.dump();
}

// Builds an Op with no stored body and a fixed operation id, so that the request text below can be
// compared byte for byte.
Op op_of(Action action) {
  return Op{{"proj", "uid-ann"}, std::move(action), std::nullopt, 3,
            *base::Uuid::parse("00000000-0000-4000-8000-0000000000c1"), lifecycle::LocalCopyChoice::leave};
}

TEST(CleanupRequest, BodiesAndTheirActionsReadBack) {
  // The list repeats transcripts and puts it first; the body must hold each category once, with
  // settings ahead of transcripts. Of the two numbers, 9 becomes account_epoch and 4
  // expected_consent_revision, while the Op's generation 3 does not appear in the body.
  const auto data = request(op_of(action::DeleteCloud{{Category::transcripts, Category::settings, Category::transcripts}, true}), 9, 4);
  ASSERT_TRUE(data.has_value());
  std::string text;
  base::json::TextWriter(text).value(*data);
  // The whole text is compared, so key order counts too: keys come out alphabetically at each
  // level.
  EXPECT_EQ(text,
            R"({"account_epoch":9,"effect":"everywhere","expected_consent_revision":4,)"
            R"("operation_id":"00000000-0000-4000-8000-0000000000c1","schema_version":1,)"
            R"("scope":{"categories":["settings","transcripts"],"kind":"categories"},"uid":"uid-ann"})");
  // Reading back gives the tidied category list, not the one passed in, so an Action with
  // duplicates does not survive the round trip unchanged.
  EXPECT_EQ(action_of(*data), Action(action::DeleteCloud{{Category::settings, Category::transcripts}, true}));

  // Deleting the account has no categories in its scope and is always sent as cloud_only, since
  // the action has no `everywhere` choice.
  const auto account = request(op_of(action::DeleteAccount{}), 1, 1);
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ((*account)["scope"], Value::parse(R"({"kind":"account"})"));
  EXPECT_EQ((*account)["effect"], "cloud_only");
  EXPECT_EQ(action_of(*account), Action(action::DeleteAccount{}));

  // An empty category list and an action that is not a deletion have no request body, so callers
  // must check the result before using it.
  EXPECT_FALSE(request(op_of(action::DeleteCloud{{}, false}), 1, 1).has_value());
  EXPECT_FALSE(request(op_of(action::RevokeSessions{}), 1, 1).has_value());

  // Stored bodies may lack `effect`, which then reads as cloud_only, the narrower choice. One
  // unknown category, here the singular "transcript", refuses the whole body instead of being
  // dropped from the list.
  const std::pair<const char*, std::optional<Action>> stored[] = {
      {R"({"scope":{"kind":"categories","categories":["dictionary"]},"effect":"cloud_only"})",
       action::DeleteCloud{{Category::dictionary}, false}},
      {R"({"scope":{"kind":"categories","categories":["dictionary"]}})", action::DeleteCloud{{Category::dictionary}, false}},
      {R"({"scope":{"kind":"categories","categories":["transcript"]}})", std::nullopt},
      {R"({"scope":{"kind":"categories","categories":"settings"}})", std::nullopt},
      {R"({"scope":{"kind":"everything"}})", std::nullopt},
      {R"({"effect":"everywhere"})", std::nullopt},
  };
  for (const auto& [body, expected] : stored) EXPECT_EQ(action_of(Value::parse(body)), expected) << body;
}

// Unlike a stored body without `effect`, a page's delete_cloud without `everywhere` is refused,
// although the struct has a default of false. Bare strings and arrays are refused even when they
// hold a known kind.
TEST(CleanupAction, ObjectTaggedByKindOtherKeysIgnored) {
  EXPECT_EQ(read_action(Value::parse(R"({"kind":"revoke_sessions","extra":1})")), Action(action::RevokeSessions{}));
  EXPECT_EQ(read_action(Value::parse(R"({"kind":"delete_cloud","categories":["settings"],"everywhere":false})")),
            Action(action::DeleteCloud{{Category::settings}, false}));
  EXPECT_EQ(read_action(Value::parse(R"({"kind":"retry","operationId":"00000000-0000-4000-8000-0000000000c1"})")),
            Action(action::Retry{*base::Uuid::parse("00000000-0000-4000-8000-0000000000c1")}));
  for (const char* refused : {R"({"kind":"delete_everything"})", R"({"kind":"delete_cloud","categories":["settings"]})",
                              R"({"kind":"retry","operationId":"nope"})", R"(["revoke_sessions"])", R"("delete_account")"})
    EXPECT_FALSE(read_action(Value::parse(refused)).has_value()) << refused;
  // The report's keys follow the declared field order, with camel case operationId, unlike the
  // alphabetical snake case keys of the request body.
  EXPECT_EQ(base::json::to_text(Task{1, *base::Uuid::parse("00000000-0000-4000-8000-0000000000c1"),
                                     action::DeleteCloud{{Category::dictionary}, true}, Progress::failed,
                                     Failure::stale}),
            R"({"version":1,"operationId":"00000000-0000-4000-8000-0000000000c1","action":{"kind":"delete_cloud",)"
            R"("categories":["dictionary"],"everywhere":true},"state":"failed","error":"stale"})");
}

TEST(CleanupDocument, ActiveAccountWithBothNumbersOrADocumentNotYetWritten) {
  // Builds a document in Firestore's typed form; a null argument leaves that field out, and the
  // consent revision is always 5.
  const auto doc = [](const char* epoch, const char* state) {
    Value fields = {{"consent", {{"mapValue", {{"fields", {{"revision", {{"integerValue", "5"}}}}}}}}}};
    if (epoch) fields["account_epoch"] = {{"integerValue", epoch}};
    if (state) fields["account_state"] = {{"stringValue", state}};
    return Value{{"fields", fields}};
  };
  using R = std::expected<AccountDocument, Failure>;
  // A missing or non-active state means account_unavailable, while a missing or unreadable epoch
  // means invalid_response. A 404 counts as a document not written yet and yields 1 for both
  // numbers. Here 401 and 403 ask for a new sign-in by status alone, whereas `failure` needs the
  // error text for that.
  const std::tuple<int, Value, R> cases[] = {
      {200, doc("12", "active"), AccountDocument{12, 5}},
      {200, doc("12", "deleting"), std::unexpected(Failure::account_unavailable)},
      {200, doc("12", nullptr), std::unexpected(Failure::account_unavailable)},
      {200, doc("-3", "active"), std::unexpected(Failure::invalid_response)},
      {200, doc("1x", "active"), std::unexpected(Failure::invalid_response)},
      {200, doc(nullptr, "active"), std::unexpected(Failure::invalid_response)},
      {404, Value(nullptr), AccountDocument{1, 1}},
      {401, Value(nullptr), std::unexpected(Failure::reauth_required)},
      {403, Value(nullptr), std::unexpected(Failure::reauth_required)},
      {429, Value(nullptr), std::unexpected(Failure::unavailable)},
      {502, Value(nullptr), std::unexpected(Failure::unavailable)},
      {400, Value(nullptr), std::unexpected(Failure::invalid_response)},
  };
  for (const auto& [status, body, expected] : cases) EXPECT_EQ(account_document(status, body), expected) << body.dump();
  // The user id is percent-encoded as a single path segment; a raw "/" or "?" in it would change
  // which document the URL names.
  EXPECT_EQ(document_url("http://127.0.0.1:9/v1", {"proj-1", "a/b c?%"}),
            "http://127.0.0.1:9/v1/projects/proj-1/databases/(default)/documents/users/a%2Fb%20c%3F%25");
}

}  // namespace
}  // namespace account::cleanup
