#include "apps/desktop/portable/binding.h"

#include <gtest/gtest.h>

#include "apps/api/account_sync/firestore/firestore.h"
#include "apps/desktop/account/link/account_fake.h"
#include "apps/desktop/ipc/schema.h"

namespace shell::portable {
namespace {

using account_sync::sync::RemoteError;
// The project id comes first and the user id second; a change of either makes it another account.
const account::AccountKey kAccount{"pz-test", "uidA1"};

TEST(SyncBinding, TheGuardAnswersYesOnlyForTheSameAccountInTheSameSession) {
  struct Row {
    std::string name;
    account::Snapshot now;
    bool still;
  };
  // Measured against the guard for kAccount in generation 3. The signing-in and re-authentication
  // rows keep the same key and generation, so the state alone makes them false; the next three
  // stay signed in and change one part of the identity.
  const std::vector<Row> rows = {
      {"same account, same generation", account::link::AccountFake::snapshot_of(account::State::signed_in, 3, kAccount), true},
      {"a sign-in attempt running", account::link::AccountFake::snapshot_of(account::State::signing_in, 3, kAccount), false},
      {"re-authentication required", account::link::AccountFake::snapshot_of(account::State::reauth_required, 3, kAccount), false},
      {"a new generation", account::link::AccountFake::snapshot_of(account::State::signed_in, 4, kAccount), false},
      {"another uid", account::link::AccountFake::snapshot_of(account::State::signed_in, 3, account::AccountKey{"pz-test", "uidB2"}), false},
      {"another project", account::link::AccountFake::snapshot_of(account::State::signed_in, 3, account::AccountKey{"pz-other", "uidA1"}), false},
      {"signed out", account::link::AccountFake::snapshot_of(account::State::guest, 3, std::nullopt), false},
  };
  auto accounts = std::make_shared<account::link::AccountFake>();
  // Made before the first snapshot is set, so the answers below cannot have been fixed when the
  // guard was created.
  const auto guard = still(accounts, kAccount, 3);
  for (const auto& r : rows) {
    accounts->set(r.now);
    EXPECT_EQ(guard(), r.still) << r.name;
    // signed_in() looks for a signed-in account of whatever identity, so it also holds for the new
    // generation and the other accounts, where the guard says no.
    EXPECT_EQ(signed_in(*accounts).has_value(), r.now.state == account::State::signed_in) << r.name;
  }
}

TEST(SyncBinding, RemoteWords) {
  auto client = account_sync::firestore::client();
  ASSERT_TRUE(client.has_value());
  // A loopback address: building the remote sends nothing to it, and the one request at the end is
  // stopped by the guard.
  const Endpoint endpoint{"http://127.0.0.1:9/v1", *client};
  auto accounts = std::make_shared<account::link::AccountFake>();

  EXPECT_EQ(remote(accounts, endpoint).error(), "not_signed_in");
  // The snapshot has a key here, and it is still refused because the sign-in has not finished.
  accounts->set(account::State::signing_in, 3, kAccount);
  EXPECT_EQ(remote(accounts, endpoint).error(), "not_signed_in");

  accounts->sign_in(kAccount, 3);
  for (auto kind : {account::ErrorKind::not_configured, account::ErrorKind::cancelled, account::ErrorKind::timed_out,
                    account::ErrorKind::offline, account::ErrorKind::provider_rejected,
                    account::ErrorKind::invalid_response, account::ErrorKind::reauth_required,
                    account::ErrorKind::unavailable}) {
    accounts->answer_tokens(std::unexpected(kind));
    EXPECT_EQ(remote(accounts, endpoint).error(), account::error_word(kind));
  }
  accounts->answer_tokens(std::string("id-token"));
  // The token now succeeds, so "unavailable" comes from building the client: first without an HTTP
  // client, then with an address of a scheme it does not accept.
  EXPECT_EQ(remote(accounts, Endpoint{endpoint.base_url, nullptr}).error(), "unavailable");
  EXPECT_EQ(remote(accounts, Endpoint{"ftp://example.com", *client}).error(), "unavailable");

  auto bound = remote(accounts, endpoint);
  ASSERT_TRUE(bound.has_value());
  EXPECT_EQ(bound->account, kAccount);
  EXPECT_EQ(bound->generation, 3u);
  // The last request is the one of the successful call. It asked for session 3 without forcing a
  // refresh, so a cached token may be used.
  const auto requests = accounts->token_requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_FALSE(requests.back().force);
  EXPECT_EQ(requests.back().generation, 3u);
  // After a sign-out the remote's requests never leave: superseded, not offline.
  accounts->set(account::State::guest, 4, std::nullopt);
  EXPECT_EQ(bound->remote->account().error(), RemoteError::superseded);
}

TEST(SyncBinding, StatusWords) {
  // The last row has no error at all and still gives a word, so the page is not left with an empty
  // text.
  const std::vector<std::pair<std::optional<RemoteError>, std::string>> remote_words = {
      {RemoteError::offline, "offline"},
      {RemoteError::busy, "busy"},
      {RemoteError::permission_denied, "permission_denied"},
      {RemoteError::reauth_required, "reauth_required"},
      {RemoteError::superseded, "superseded"},
      {RemoteError::invalid_response, "invalid_response"},
      {RemoteError::storage_failed, "storage_failed"},
      {std::nullopt, "unavailable"},
  };
  for (const auto& [error, word] : remote_words) EXPECT_EQ(remote_kind(error), word);

  // Only the `remote` kind reads the error code and only `other` reads the text; the two rows
  // between them leave both empty and get their word from the kind.
  const std::vector<std::pair<EngineFailure, std::string>> sync_words = {
      {{EngineFailure::Kind::remote, RemoteError::storage_failed, {}}, "storage_failed"},
      {{EngineFailure::Kind::consent_changed, {}, {}}, "consent_changed"},
      {{EngineFailure::Kind::not_previewed, {}, {}}, "not_previewed"},
      {{EngineFailure::Kind::other, {}, "state_unreadable"}, "state_unreadable"},
  };
  for (const auto& [failure, word] : sync_words) EXPECT_EQ(sync_kind(failure), word);
}

TEST(SyncBinding, EmitSendsTheKindToTheMainWindowAndDropsAFailure) {
  // emit() takes the windows by const reference, so this `emit` must be const and the record of
  // sent notices mutable. `open` is the result it reports.
  struct Windows {
    mutable std::vector<std::string> sent;
    bool open = true;
    bool emit(std::string_view window, std::string_view event, std::string payload) const {
      sent.push_back(fmt::format("{} {} {}", window, event, payload));
      return open;
    }
  } windows;
  emit(windows, kApplied);
  windows.open = false;
  emit(windows, kStatus);  // the window is gone: nothing reaches the caller
  EXPECT_EQ(windows.sent, (std::vector<std::string>{R"(main quillo-sync {"kind":"applied"})",
                                                    R"(main quillo-sync {"kind":"status"})"}));
}

TEST(SyncBinding, TheRecordsFollowTheSchema) {
  const auto& doc = schema::embedded();
  const std::expected<void, std::string> checks[] = {
      records::conforms_to_event<records::SyncNotice>(doc),
      records::conforms_to_command<records::TranscriptDelete>(doc),
      records::conforms_to_command<records::TranscriptEdit>(doc),
  };
  for (const auto& check : checks) EXPECT_TRUE(check.has_value()) << check.error();
}

}  // namespace
}  // namespace shell::portable
