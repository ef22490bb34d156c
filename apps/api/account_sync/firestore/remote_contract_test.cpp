// One behaviour, two remotes: the Firestore remote against the stand-in and the in-memory fake
// the engine's tests use must answer the same sequence of calls alike.
#include "apps/api/account_sync/testing/remote_fake.h"
#include "apps/api/account_sync/testing/remote_fixture.h"

namespace account_sync::firestore {
namespace {

using testing::derived_data;
using testing::hint_data;
using testing::original_data;
using testing::RemoteFixture;
using testing::test_id;

using sync::RemoteError;

// Lets one test body run against either remote. The virtual destructor is needed because the
// fixture deletes the backend through this base type.
struct Backend {
  virtual ~Backend() = default;
  virtual sync::Remote& remote() = 0;
};
struct Served : Backend {
  RemoteFixture f;
  std::unique_ptr<Firestore> r = f.remote();
  sync::Remote& remote() override { return *r; }
};
// The uid has to be "u1", since the tests compare with the initial consent of that user and send
// operations for it.
struct InMemory : Backend {
  testing::RemoteFake fake{"u1"};
  sync::Remote& remote() override { return fake; }
};

class RemoteContract : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<Backend> backend =
      GetParam() ? std::unique_ptr<Backend>(new Served) : std::unique_ptr<Backend>(new InMemory);
  sync::Remote& remote() { return backend->remote(); }
  RemoteFixture ops;  // builders only

  // Switches every category on at generation 2, from the account as created.
  wire::Account join(wire::Account a) {
    // Each step builds on the account returned by the one before, because set_consent accepts only
    // the next revision. A skipped step would give an empty value, and dereferencing it would be
    // invalid.
    a = *remote().set_consent(a.consent.next(wire::Category::settings, true)).value();
    a = *remote().set_consent(a.consent.next(wire::Category::dictionary, true)).value();
    wire::Consent c = a.consent;
    // This consent is edited by hand rather than through next(), so the revision has to be raised
    // here too.
    c.revision += 1;
    c.transcripts = json::Value{{"enabled", true},
                                {"generation", std::uint64_t{2}},
                                {"history", {{"enrollment_id", ops.enrollment.to_string()}, {"mode", "future_only"}}}};
    return *remote().set_consent(c).value();
  }
};

TEST_P(RemoteContract, AccountAndConsent) {
  EXPECT_FALSE(remote().account().value());
  // Consent cannot be set before the account exists; both remotes report this as
  // permission_denied, not as an empty value.
  EXPECT_EQ(remote().set_consent(wire::Consent::initial("u1").next(wire::Category::settings, true)).error(),
            RemoteError::permission_denied);
  auto created = remote().create_account();
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->consent, wire::Consent::initial("u1"));
  EXPECT_EQ(remote().create_account().error(), RemoteError::busy);
  EXPECT_FALSE(remote().set_consent(created->consent).value());
  auto joined = join(*created);
  // The initial consent has revision 1 and join() makes three changes, one revision each.
  EXPECT_EQ(joined.consent.revision, 4u);
  EXPECT_EQ(remote().account().value(), joined);
}

TEST_P(RemoteContract, CommitsRecordsAndPages) {
  join(remote().create_account().value());
  auto hint = ops.operation(wire::Category::dictionary, test_id(1), hint_data("a"), 0, 1);
  EXPECT_EQ(std::get<wire::Committed>(remote().commit(hint).value()).record, hint.record(1));
  // Sending the same operation again is a replay: it answers committed with revision 1 and does
  // not make a revision 2.
  EXPECT_EQ(std::get<wire::Committed>(remote().commit(hint).value()).record, hint.record(1));
  // A different operation that is still based on revision 0, while the record is at 1. It is
  // answered as stale, together with the stored record.
  auto behind = ops.operation(wire::Category::dictionary, test_id(1), hint_data("b"), 0, 2);
  EXPECT_EQ(std::get<wire::Stale>(remote().commit(behind).value()).record, hint.record(1));
  auto other = hint;
  other.uid = "u2";
  EXPECT_EQ(std::get<wire::Rejected>(remote().commit(other).value()).refusal, wire::Refusal::WrongUser);

  const base::Uuid original = test_id(100);
  ASSERT_TRUE(std::holds_alternative<wire::Committed>(
      remote()
          .commit(ops.operation(wire::Category::transcripts, original, original_data(test_id(200)), 0, 3))
          .value()));
  auto edit = ops.operation(wire::Category::transcripts, test_id(101), derived_data(original, original), 0, 4);
  ASSERT_TRUE(std::holds_alternative<wire::Committed>(remote().commit(edit).value()));
  // Two transcripts are stored by now, and records() must leave both out.
  EXPECT_EQ(remote().records().value(), std::vector<wire::Record>{hint.record(1)});

  auto page = remote().history_page(std::nullopt).value();
  ASSERT_EQ(page.records.size(), 2u);
  // Two records are fewer than a page of five, so there is no next page.
  EXPECT_FALSE(page.next);

  // Deleting the original marks the family deleted and deletes its member.
  auto erase = ops.operation(wire::Category::transcripts, original, std::nullopt, 1, 5);
  ASSERT_TRUE(std::holds_alternative<wire::Committed>(remote().commit(erase).value()));
  page = remote().history_page(std::nullopt).value();
  ASSERT_EQ(page.records.size(), 2u);
  EXPECT_TRUE(page.records[0].deleted());
  EXPECT_TRUE(page.records[1].deleted());
  // Hiding the content while reading would leave revision 1. Revision 2 shows that the member's
  // own record was rewritten as deleted.
  EXPECT_EQ(page.records[1].revision, 2u);
}

// The generated names make a failing run show which remote it used.
INSTANTIATE_TEST_SUITE_P(Remotes, RemoteContract, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Firestore" : "InMemory"; });

// Checks each name in both directions, so the text form can be read back into the same error.
TEST(RemoteErrors, JsonNames) {
  const std::pair<RemoteError, std::string_view> rows[] = {
      {RemoteError::offline, "offline"},
      {RemoteError::busy, "busy"},
      {RemoteError::permission_denied, "permission_denied"},
      {RemoteError::reauth_required, "reauth_required"},
      {RemoteError::superseded, "superseded"},
      {RemoteError::invalid_response, "invalid_response"},
      {RemoteError::storage_failed, "storage_failed"},
  };
  for (const auto& [error, name] : rows) {
    EXPECT_EQ(sync::error_name(error), name);
    EXPECT_EQ(sync::parse_remote_error(name), error);
  }
  // Matching is exact: another letter case or an unknown word gives no error value at all.
  EXPECT_FALSE(sync::parse_remote_error("Busy"));
  EXPECT_FALSE(sync::parse_remote_error("unavailable"));
}

// An injected failure is used up by one call. The second call succeeds and finds no account, as
// none was created.
TEST(RemoteFake, InjectedFailures) {
  testing::RemoteFake fake("u1");
  fake.fail_next(RemoteError::offline);
  EXPECT_EQ(fake.account().error(), RemoteError::offline);
  EXPECT_FALSE(fake.account().value());
}

}  // namespace
}  // namespace account_sync::firestore
