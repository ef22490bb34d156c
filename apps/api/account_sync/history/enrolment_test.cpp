/*
 * Checks how a device enters and leaves the account's transcript history, comparing the State on
 * the device with the consent document in a fake cloud. Entering takes two steps: a preview stores
 * an offer in the State, and a confirmation naming that offer's id turns the toggle on, or adopts
 * it when it is already on, and then marks the device joined. Leaving goes through turn_off, fence
 * or detach, which differ in how much of the State they clear. Several tests enrol a second time
 * or from a second device, because what is queued and what is written to the cloud depends on
 * whether the enrolment stays the same.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/api/account_sync/history/device_for_test.h"
#include "apps/api/account_sync/history/operations.h"

namespace account_sync::history {
namespace {

using history_wire::HistoryMode;
using sync::RemoteError;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// A signed-in device and the account's cloud; the account document exists unless a test drops it.
class HistoryEnrolment : public ::testing::Test {
 protected:
  RemoteResult<Preview> preview(Device& device, HistoryMode mode) {
    return device.history->preview(device.account, remote_, device.still, mode);
  }
  // Just the id and the trust text are passed on. The mode, epoch and attempts that count are
  // those of the offer stored in the State.
  RemoteResult<void> confirm(Device& device, const Preview& offer, std::string_view trust = kTrustMarker) {
    return device.history->confirm(device.account, remote_, device.still, offer.id, trust);
  }
  RemoteResult<void> enrol_device(Device& device, HistoryMode mode) {
    auto offer = preview(device, mode);
    if (!offer) return std::unexpected(offer.error());
    return confirm(device, *offer);
  }
  // The outer dereference unwraps the remote result and the inner one the optional document, so
  // the account must exist by now.
  wire::Account account() { return **cloud_.account(); }
  std::optional<std::string> cloud_enrollment() {
    // account() returns by value; binding a reference to a member of that temporary keeps it alive
    // as long as t.
    const json::Value& t = account().consent.transcripts;
    return t.contains("history") && t["history"].contains("enrollment_id")
               ? std::optional(t["history"]["enrollment_id"].get<std::string>())
               : std::nullopt;
  }

  testing::RemoteFake cloud_{"u1"};
  // Declared after cloud_, because members are built in declaration order and this one takes
  // cloud_ in its constructor.
  Scripted remote_{cloud_};
  Device device_;
};

TEST_F(HistoryEnrolment, PreviewOffersWhatTheCatalogueHolds) {
  for (auto mode : {HistoryMode::future_only, HistoryMode::include_existing}) {
    auto empty = preview(device_, mode);
    ASSERT_TRUE(empty.has_value());
    EXPECT_THAT(empty->attempts, IsEmpty());
    EXPECT_EQ(empty->local_records, 0u);
    // No account document yet: the first epoch and consent revision creation will write.
    EXPECT_EQ(empty->epoch, 1u);
    EXPECT_EQ(empty->revision, 1u);
    EXPECT_EQ(empty->trust, kTrust);
  }
  // Job 2 gives an original and a corrected record and job 1 one original: three records but two
  // attempts, as the corrected one adds none. Job 2 is projected first, yet the offer lists
  // attempt 1 first because the ids are gathered in a sorted set.
  device_.project({job({.id = 2, .corrections = kFixWorld}), job({.id = 1})});
  ASSERT_TRUE(cloud_.create_account().has_value());
  // The mode changes just the record count. The attempts are listed for future_only too.
  const struct {
    HistoryMode mode;
    std::uint64_t local_records;
  } cases[] = {{HistoryMode::future_only, 0}, {HistoryMode::include_existing, 3}};
  for (const auto& c : cases) {
    auto offer = preview(device_, c.mode);
    ASSERT_TRUE(offer.has_value());
    EXPECT_THAT(offer->attempts, ElementsAre(id_of(1), id_of(2)));
    EXPECT_EQ(offer->local_records, c.local_records);
    EXPECT_EQ(device_.state().preview, *offer);
  }
}

// The State has room for one offer, so the second preview replaces the first and the first id no
// longer matches. The trust text is compared exactly: upper case, a trailing space and an empty
// text all fail.
TEST_F(HistoryEnrolment, ConfirmationNeedsTheLatestPreviewAndTheExactTrustMarker) {
  auto first = preview(device_, HistoryMode::future_only);
  auto second = preview(device_, HistoryMode::future_only);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(confirm(device_, *first).error(), RemoteError::permission_denied);
  for (std::string_view trust : {"FIREBASE-SERVICE-READABLE-V1", "firebase-service-readable-v1 ", ""})
    EXPECT_EQ(confirm(device_, *second, trust).error(), RemoteError::permission_denied) << trust;
  EXPECT_EQ(device_.state().preview, *second);
  // The id and the trust text are checked before the cloud is read, so a refused confirmation does
  // not even create the account document.
  EXPECT_EQ(cloud_.writes(), 0u);
  EXPECT_FALSE(device_.state().joined);
  // The refusals left the offer in place, so it can still be confirmed with the right text.
  ASSERT_TRUE(confirm(device_, *second).has_value());
}

TEST_F(HistoryEnrolment, FirstConfirmationCreatesTheAccountAndANewEnrolment) {
  device_.project({job({.id = 1})});
  // Suspended beforehand so that the last check of this test means something: a successful
  // confirmation ends by resuming the account.
  device_.history->suspend(device_.account);
  ASSERT_TRUE(enrol_device(device_, HistoryMode::future_only).has_value());
  const wire::Account a = account();
  // Creation writes revision 1 and switching the toggle on makes it 2. The generation moves from 1
  // to 2 in the same write.
  EXPECT_EQ(a.consent.revision, 2u);
  EXPECT_EQ(a.consent.transcripts_generation(), 2u);
  EXPECT_EQ(a.consent.transcripts["history"]["mode"], "future_only");
  const State s = device_.state();
  EXPECT_TRUE(s.joined);
  EXPECT_EQ(s.epoch, 1u);
  EXPECT_EQ(s.generation, 2u);
  EXPECT_EQ(s.enrollment->to_string(), cloud_enrollment());
  EXPECT_EQ(s.trust, kTrust);
  EXPECT_FALSE(s.preview.has_value());
  EXPECT_EQ(s.catalog_cursor, 0);
  // Only later dictations: every attempt of the catalogue is excluded, nothing eligible.
  EXPECT_THAT(s.excluded_attempts.items(), ElementsAre(id_of(1)));
  EXPECT_THAT(s.eligible.items(), IsEmpty());
  EXPECT_FALSE(device_.history->suspended(device_.account));
}

// Two filters act here. The corrected record of job 1 is passed over because it has no original(),
// and job 2 because its attempt is not in the offer.
TEST_F(HistoryEnrolment, IncludeExistingMakesOnlyThePreviewedOriginalsEligible) {
  device_.project({job({.id = 1, .corrections = kFixWorld})});
  auto offer = preview(device_, HistoryMode::include_existing);
  ASSERT_TRUE(offer.has_value());
  device_.project({job({.id = 2})});  // finished between preview and confirmation
  ASSERT_TRUE(confirm(device_, *offer).has_value());
  const State s = device_.state();
  EXPECT_THAT(s.eligible.items(), ElementsAre(device_.original_of(1)));
  // Exclusion uses the catalogue as it is at confirmation, so attempt 2 is listed although the
  // offer never named it.
  EXPECT_THAT(s.excluded_attempts.items(), ElementsAre(id_of(1), id_of(2)));
}

// The toggle is already on and this device has not joined, so confirm skips the consent write and
// takes over the enrolment it finds. The modes differ, but that forces a new enrolment just for a
// device that is already joined to the current one.
TEST_F(HistoryEnrolment, ConfirmationAdoptsAnotherDevicesEnabledEnrolment) {
  Device other;
  ASSERT_TRUE(enrol_device(other, HistoryMode::future_only).has_value());
  const auto revision = account().consent.revision;
  device_.project({job({.id = 1})});
  ASSERT_TRUE(enrol_device(device_, HistoryMode::include_existing).has_value());
  EXPECT_EQ(account().consent.revision, revision);
  const State s = device_.state();
  EXPECT_EQ(s.enrollment, other.state().enrollment);
  EXPECT_EQ(s.generation, other.state().generation);
  // Eligibility follows this device's own offer, include_existing, and not the future_only mode
  // stored in the cloud.
  EXPECT_THAT(s.eligible.items(), ElementsAre(device_.original_of(1)));
}

TEST_F(HistoryEnrolment, ConfirmationAfterTheAccountMovedOnIsRefused) {
  ASSERT_TRUE(cloud_.create_account().has_value());
  auto offer = preview(device_, HistoryMode::future_only);
  ASSERT_TRUE(offer.has_value());
  // Another device changes the consent meanwhile.
  ASSERT_TRUE(cloud_.set_consent(account().consent.next(wire::Category::settings, true)).has_value());
  EXPECT_EQ(confirm(device_, *offer).error(), RemoteError::permission_denied);
  // The offer stays stored but can no longer match the account; a new preview is needed to go on.
  EXPECT_EQ(device_.state().preview, *offer);
  EXPECT_FALSE(device_.state().joined);
}

// Confirming again keeps what is queued while the enrolment stays; a new enrolment queues the
// user's pending edits and deletions again under itself instead of dropping them.
TEST_F(HistoryEnrolment, ConfirmingAgainKeepsOrRebindsTheQueuedChanges) {
  struct Case {
    std::string name;
    HistoryMode again;
    bool new_enrolment;
  };
  // The same mode finds the device joined to the cloud's enrolment and writes nothing. Another
  // mode writes a new enrolment id and the next generation, which sets off the rebinding.
  const Case cases[] = {{"same mode", HistoryMode::future_only, false},
                        {"other mode", HistoryMode::include_existing, true}};
  for (const auto& c : cases) {
    testing::RemoteFake cloud{"u1"};
    Scripted remote{cloud};
    Device device;
    auto offer = device.history->preview(device.account, remote, device.still, HistoryMode::future_only);
    ASSERT_TRUE(device.history->confirm(device.account, remote, device.still, offer->id, kTrust).has_value());
    const State before = device.state();
    const auto consent = (*cloud.account())->consent;
    // A restored row, an edit of it and a deletion of another waiting, and an upload queued.
    device.project({job({.id = 1})});
    const base::Uuid original = device.original_of(1);
    device.edit([&](State& s) {
      s.rows.insert(id_of(60), *device.catalog().records.find(original));
      s.rows.insert(id_of(61), *device.catalog().records.find(original));
      // Pushed before the edit and the deletion, so the outbox holds the upload at 0, the edit at
      // 1 and the deletion at 2.
      s.outbox.push(upload(device.account, s, device.catalog().device, *decode(*device.catalog().records.find(original)))
                        .encode());
    });
    ASSERT_TRUE(device.history->edit(device.account, id_of(60), "mine").has_value());
    ASSERT_TRUE(device.history->remove(device.account, id_of(61)).has_value());
    const auto queued = device.state().outbox.to_json();

    auto again = device.history->preview(device.account, remote, device.still, c.again);
    ASSERT_TRUE(device.history->confirm(device.account, remote, device.still, again->id, kTrust).has_value()) << c.name;
    const State s = device.state();
    const auto now = (*cloud.account())->consent;
    // The cursor goes back to 0 in both cases, so the next pass looks through the catalogue from
    // the start.
    EXPECT_EQ(s.catalog_cursor, 0) << c.name;
    if (!c.new_enrolment) {
      EXPECT_EQ(now, consent) << c.name;
      EXPECT_EQ(s.enrollment, before.enrollment) << c.name;
      // Compared as JSON, so the operation ids must be the old ones too.
      EXPECT_EQ(s.outbox.to_json(), queued) << c.name;
      continue;
    }
    EXPECT_EQ(now.revision, consent.revision + 1) << c.name;
    EXPECT_EQ(now.transcripts_generation(), consent.transcripts_generation() + 1) << c.name;
    EXPECT_NE(s.enrollment, before.enrollment) << c.name;
    ASSERT_THAT(s.outbox.items(), SizeIs(2)) << c.name;  // the upload is left to the next pass
    for (std::size_t i = 0; i < 2; ++i) {
      const auto op = *wire::Operation::decode(s.outbox.items()[i]);
      // The upload at index 0 was dropped, so new entry 0 matches old entry 1 (the edit) and new
      // entry 1 matches old entry 2 (the deletion).
      const auto old = *wire::Operation::decode(queued[i + 1]);
      // The id and the enrolment are new, while the record and its content carry over: the user's
      // change is the same under another binding.
      EXPECT_NE(op.operation_id, old.operation_id) << c.name;
      EXPECT_EQ(op.record_id, old.record_id) << c.name;
      EXPECT_EQ(op.content, old.content) << c.name;
      EXPECT_EQ(op.history_enrollment_id, s.enrollment) << c.name;
      EXPECT_EQ(op.consent_generation, s.generation) << c.name;
    }
    // The cloud does not refuse them for their enrolment (which would unjoin the device).
    (void)device.run(remote);
    EXPECT_TRUE(device.state().joined) << c.name;
  }
}

TEST_F(HistoryEnrolment, TurningOffDisablesAnEnabledToggleAndFencesTheHistory) {
  struct Case {
    std::string name;
    bool document;
    bool enrolled;
  };
  // The first two cases have nothing to switch off in the cloud, yet the device must end up fenced
  // just the same.
  const Case cases[] = {{"no account document", false, false},
                        {"toggle already off", true, false},
                        {"enrolled", true, true}};
  for (const auto& c : cases) {
    testing::RemoteFake cloud{"u1"};
    Scripted remote{cloud};
    Device device;
    if (c.document) {
      ASSERT_TRUE(cloud.create_account().has_value());
    }
    if (c.enrolled) {
      auto offer = device.history->preview(device.account, remote, device.still, HistoryMode::future_only);
      ASSERT_TRUE(device.history->confirm(device.account, remote, device.still, offer->id, kTrust).has_value());
    }
    device.edit([](State& s) {
      s.rows.insert(id_of(70), {{"content", {{"state", "live"}}}});
      s.outbox.push({{"operation_id", "o"}, {"record_id", id_of(70).to_string()}});
    });
    const auto writes = cloud.writes();
    // Read before turn_off so the generations can be compared. The enrolled case, which uses it,
    // has a document.
    const auto before = c.document ? std::optional((*cloud.account())->consent) : std::nullopt;
    ASSERT_TRUE(device.history->turn_off(device.account, remote, device.still).has_value()) << c.name;
    // The consent is written when the toggle is on and left alone otherwise, so the enrolled case
    // adds one write and the others none.
    EXPECT_EQ(cloud.writes(), writes + (c.enrolled ? 1 : 0)) << c.name;
    if (c.enrolled) {
      const auto after = (*cloud.account())->consent;
      EXPECT_EQ(after.transcripts["enabled"], false) << c.name;
      EXPECT_EQ(after.transcripts_generation(), before->transcripts_generation() + 1) << c.name;
    }
    const State s = device.state();
    EXPECT_FALSE(s.joined) << c.name;
    EXPECT_FALSE(s.enrollment.has_value()) << c.name;
    EXPECT_TRUE(s.outbox.empty()) << c.name;
    // turn_off fences without clearing rows, so the copies already on the device stay while the
    // outbox goes.
    EXPECT_THAT(s.rows.items(), SizeIs(1)) << c.name;
    EXPECT_TRUE(device.history->suspended(device.account)) << c.name;
  }
}

TEST(HistoryFence, FenceAndDetachStopTheHistoryKeepingWhatTheyShould) {
  struct Case {
    std::string name;
    std::function<RemoteResult<void>(History&, const sync::AccountRef&)> call;
    bool enrollment_kept;
    bool outbox_kept;
    bool rows_kept;
  };
  // The flags read enrolment, outbox, rows. A detach keeps all three, a fence drops the first two,
  // and its argument decides about the rows.
  const Case cases[] = {
      {"detach", [](History& h, const sync::AccountRef& a) { return h.detach(a); }, true, true, true},
      {"fence", [](History& h, const sync::AccountRef& a) { return h.fence(a, false); }, false, false, true},
      {"fence clearing rows", [](History& h, const sync::AccountRef& a) { return h.fence(a, true); }, false, false,
       false},
  };
  for (const auto& c : cases) {
    Device device;
    device.join(kEnrollment);
    device.edit([](State& s) {
      s.rows.insert(id_of(1), {{"content", {{"state", "live"}}}});
      s.hidden.insert(id_of(2));
      s.eligible.insert(id_of(1));
      s.outbox.push({{"operation_id", "o"}, {"record_id", id_of(1).to_string()}});
      s.preview = Preview{};
    });
    const auto ticket = device.history->ticket(device.account);
    ASSERT_TRUE(c.call(*device.history, device.account).has_value()) << c.name;
    // All three calls pass through unjoin, which suspends once, and the ticket moves by one. Work
    // begun with the older ticket then fails its next currency check.
    EXPECT_EQ(device.history->ticket(device.account), ticket + 1) << c.name;
    EXPECT_TRUE(device.history->suspended(device.account)) << c.name;
    const State s = device.state();
    EXPECT_FALSE(s.joined) << c.name;
    EXPECT_FALSE(s.preview.has_value()) << c.name;
    EXPECT_EQ(s.enrollment.has_value(), c.enrollment_kept) << c.name;
    EXPECT_EQ(s.outbox.size(), c.outbox_kept ? 1u : 0u) << c.name;
    // Eligible records share the outbox flag because a fence clears both together.
    EXPECT_EQ(s.eligible.size(), c.outbox_kept ? 1u : 0u) << c.name;
    EXPECT_EQ(s.rows.size(), c.rows_kept ? 1u : 0u) << c.name;
    // None of the three touches the hidden ids, so a record the user deleted stays hidden even
    // when the rows are cleared.
    EXPECT_TRUE(s.hidden.contains(id_of(2))) << c.name;
  }
}

}  // namespace
}  // namespace account_sync::history
