/*
 * Drives the account state machine directly, without a service around it, and pins its event JSON,
 * its refusals and its generation rules. begin and switch_account hand out a ticket, which
 * accepts, complete and fail take back; once the machine's generation has moved past the ticket's,
 * or its attempt has ended, the ticket does nothing. Sequence numbers run on through a machine's
 * life, so the numbers expected in a test depend on the calls made before, including those whose
 * events are dropped. A call added in the middle of a test therefore shifts the later expected
 * texts.
 */
#include "apps/desktop/account/machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace account {
namespace {

const base::Uuid kA = *base::Uuid::parse("00000000-0000-4000-8000-00000000000a");
const base::Uuid kB = *base::Uuid::parse("00000000-0000-4000-8000-00000000000b");
// Both keys share the project id, so a test that tells Ann from Bob rests on the uid alone.
const AccountKey kAnn{"vantel-quillo", "ann"};
const AccountKey kBob{"vantel-quillo", "bob"};
// The first member is the email and the second the name: it is written out as "name":null with the
// email filled in.
const Display kAnnDisplay{"ann@example.com", std::nullopt};

// Comparing the JSON text instead of the events also pins the order of the keys and which of them
// are left out.
std::vector<std::string> texts(const Events& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(event_json(e));
  return out;
}

// A machine signed in as Ann through a browser attempt (sequence 4 afterwards).
Machine signed_in_as_ann() {
  Machine m(Availability::ready);
  auto begun = m.begin(kA, false);
  EXPECT_TRUE(begun.has_value());
  EXPECT_TRUE(m.accepts(begun->ticket, kAnn).has_value());
  // begin has used sequences 1 and 2, accepts none, and complete uses 3 and 4, so the next event a
  // caller sees is number 5, still in generation 1.
  m.complete(begun->ticket, kAnn, kAnnDisplay);
  return m;
}

TEST(AccountMachine, FreshSnapshotHasOnlyTheAlwaysPresentKeys) {
  // Without an attempt or an account, attemptId, accountKey and display are left out, not written
  // as null. The generation starts at 1.
  EXPECT_EQ(snapshot_json(Machine(Availability::ready).snapshot()),
            R"({"state":"guest","availability":"ready","generation":1,"reauthenticating":false})");
  EXPECT_EQ(snapshot_json(Machine(Availability::not_configured).snapshot()),
            R"({"state":"guest","availability":"not_configured","generation":1,"reauthenticating":false})");
}

TEST(AccountMachine, SignInAndCompletionEventsAreExact) {
  Machine m(Availability::ready);
  auto begun = m.begin(kA, false);
  ASSERT_TRUE(begun.has_value());
  // The ticket holds the expected account, the attempt id and the generation. A plain sign-in
  // expects no particular account, hence nullopt.
  EXPECT_EQ(begun->ticket, (AttemptTicket{std::nullopt, kA, 1}));
  EXPECT_EQ(texts(begun->events),
            (std::vector<std::string>{
                R"({"version":1,"sequence":1,"generation":1,"type":"sign_in_started","attemptId":"00000000-0000-4000-8000-00000000000a","reauthenticate":false})",
                R"({"version":1,"sequence":2,"generation":1,"type":"auth_snapshot","snapshot":{"state":"signing_in","availability":"ready","generation":1,"attemptId":"00000000-0000-4000-8000-00000000000a","reauthenticating":false}})"}));
  ASSERT_TRUE(m.accepts(begun->ticket, kAnn).has_value());
  // Completing keeps generation 1. The snapshot drops attemptId and gains accountKey and display.
  EXPECT_EQ(texts(m.complete(begun->ticket, kAnn, kAnnDisplay)),
            (std::vector<std::string>{
                R"({"version":1,"sequence":3,"generation":1,"type":"sign_in_finished","attemptId":"00000000-0000-4000-8000-00000000000a","outcome":"success"})",
                R"({"version":1,"sequence":4,"generation":1,"type":"auth_snapshot","snapshot":{"state":"signed_in","availability":"ready","generation":1,"accountKey":{"projectId":"vantel-quillo","uid":"ann"},"display":{"name":null,"email":"ann@example.com"},"reauthenticating":false}})"}));
}

TEST(AccountMachine, BeginRefusals) {
  struct Case {
    const char* name;
    Availability availability;
    bool busy;
    bool reauthenticate;
    ErrorKind want;
  };
  // The third row fixes the order of the checks: a guest's re-authentication would be unavailable
  // on a ready machine, but the missing configuration is reported first.
  const Case cases[] = {
      {"unavailable", Availability::unavailable, false, false, ErrorKind::unavailable},
      {"not configured", Availability::not_configured, false, false, ErrorKind::not_configured},
      {"not configured, reauth", Availability::not_configured, false, true, ErrorKind::not_configured},
      {"attempt running", Availability::ready, true, false, ErrorKind::unavailable},
      {"reauth from guest", Availability::ready, false, true, ErrorKind::unavailable},
  };
  for (const auto& c : cases) {
    Machine m(c.availability);
    // The running attempt belongs to kA and the refused one to kB, so the snapshot comparison
    // below also shows that the refusal did not replace the running attempt.
    if (c.busy) {
      ASSERT_TRUE(m.begin(kA, false).has_value());
    }
    const auto before = m.snapshot();
    auto r = m.begin(kB, c.reauthenticate);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name;
    EXPECT_EQ(m.snapshot(), before) << c.name;
  }
  Machine nc(Availability::not_configured);
  // A guest on a ready machine would get unavailable here; as in begin, the missing configuration
  // wins.
  EXPECT_EQ(nc.switch_account(kA).error(), ErrorKind::not_configured);
}

TEST(AccountMachine, FailCancelledRaisesGenerationOtherKindsDoNot) {
  Machine m(Availability::ready);
  auto first = m.begin(kA, false);
  // The two events of begin were not looked at but did take sequences 1 and 2, so the failure
  // starts at 3.
  EXPECT_EQ(texts(m.fail(first->ticket, ErrorKind::timed_out)),
            (std::vector<std::string>{
                R"({"version":1,"sequence":3,"generation":1,"type":"sign_in_finished","attemptId":"00000000-0000-4000-8000-00000000000a","outcome":"error","error":"timed_out"})",
                R"({"version":1,"sequence":4,"generation":1,"type":"auth_snapshot","snapshot":{"state":"guest","availability":"ready","generation":1,"reauthenticating":false}})"}));
  // This begin takes 5 and 6. The cancellation then raises the generation before its events are
  // built, so both 7 and 8 already carry 2, and the outcome is cancelled with no error key.
  auto second = m.begin(kB, false);
  EXPECT_EQ(texts(m.fail(second->ticket, ErrorKind::cancelled)),
            (std::vector<std::string>{
                R"({"version":1,"sequence":7,"generation":2,"type":"sign_in_finished","attemptId":"00000000-0000-4000-8000-00000000000b","outcome":"cancelled"})",
                R"({"version":1,"sequence":8,"generation":2,"type":"auth_snapshot","snapshot":{"state":"guest","availability":"ready","generation":2,"reauthenticating":false}})"}));
  // Both tickets are stale now: nothing is applied or emitted for them.
  EXPECT_TRUE(m.fail(second->ticket, ErrorKind::offline).empty());
  EXPECT_EQ(m.accepts(first->ticket, kAnn).error(), ErrorKind::cancelled);
}

TEST(AccountMachine, TicketFromBeforeACancellationIsNotCurrent) {
  Machine m(Availability::ready);
  auto begun = m.begin(kA, false);
  // cancel takes the attempt id, not the ticket, and raises the generation from 1 to 2.
  EXPECT_EQ(m.cancel(kA).size(), 2u);
  EXPECT_TRUE(m.cancel(kA).empty());  // nothing left to cancel
  EXPECT_TRUE(m.fail(begun->ticket, ErrorKind::offline).empty());
  EXPECT_EQ(m.accepts(begun->ticket, kAnn).error(), ErrorKind::cancelled);
  // Still 2 after the second cancel and the stale fail: calls that emit nothing leave the
  // generation alone.
  EXPECT_EQ(m.snapshot().generation, 2u);
}

TEST(AccountMachine, ReauthenticationWithAnotherAccountIsRefused) {
  Machine m = signed_in_as_ann();
  auto begun = m.begin(kB, true);
  ASSERT_TRUE(begun.has_value());
  // Unlike a guest's ticket, this one names the account that has to confirm.
  EXPECT_EQ(begun->ticket.expected_account, kAnn);
  EXPECT_TRUE(m.snapshot().reauthenticating);
  EXPECT_EQ(m.accepts(begun->ticket, kBob).error(), ErrorKind::reauth_required);
  // Refusing Bob did not end the attempt: the same ticket is still good for Ann.
  EXPECT_TRUE(m.accepts(begun->ticket, kAnn).has_value());
}

TEST(AccountMachine, SignOutEvents) {
  Machine idle(Availability::ready);
  // An idle guest has nothing to sign out of, so there are no events and the generation stays at
  // 1.
  EXPECT_TRUE(idle.sign_out().empty());
  EXPECT_EQ(idle.snapshot().generation, 1u);

  Machine attempting(Availability::ready);
  (void)attempting.begin(kA, false);
  // The attempt began in generation 1 but its end is reported in generation 2, as sign_out raises
  // the generation first.
  EXPECT_EQ(texts(attempting.sign_out()),
            (std::vector<std::string>{
                R"({"version":1,"sequence":3,"generation":2,"type":"sign_in_finished","attemptId":"00000000-0000-4000-8000-00000000000a","outcome":"cancelled"})",
                R"({"version":1,"sequence":4,"generation":2,"type":"auth_snapshot","snapshot":{"state":"guest","availability":"ready","generation":2,"reauthenticating":false}})"}));
}

TEST(AccountMachine, SwitchGivesFourEventsAndATicketOfTheRaisedGeneration) {
  Machine m = signed_in_as_ann();
  auto switched = m.switch_account(kB);
  ASSERT_TRUE(switched.has_value());
  EXPECT_EQ(switched->previous, kAnn);
  // The switch signs out and begins in one call. The generation rises once, from 1 to 2, before
  // the first event, so the four events and the ticket agree on 2.
  EXPECT_EQ(switched->ticket, (AttemptTicket{std::nullopt, kB, 2}));
  EXPECT_EQ(texts(switched->events),
            (std::vector<std::string>{
                R"({"version":1,"sequence":5,"generation":2,"type":"session_invalidated","accountKey":{"projectId":"vantel-quillo","uid":"ann"},"reason":"signed_out"})",
                R"({"version":1,"sequence":6,"generation":2,"type":"auth_snapshot","snapshot":{"state":"guest","availability":"ready","generation":2,"reauthenticating":false}})",
                R"({"version":1,"sequence":7,"generation":2,"type":"sign_in_started","attemptId":"00000000-0000-4000-8000-00000000000b","reauthenticate":false})",
                R"({"version":1,"sequence":8,"generation":2,"type":"auth_snapshot","snapshot":{"state":"signing_in","availability":"ready","generation":2,"attemptId":"00000000-0000-4000-8000-00000000000b","reauthenticating":false}})"}));
  // While that attempt runs, and while guest, a switch is refused.
  EXPECT_EQ(m.switch_account(kA).error(), ErrorKind::unavailable);
  EXPECT_EQ(Machine(Availability::ready).switch_account(kA).error(), ErrorKind::unavailable);
}

TEST(AccountMachine, RefreshedAndReauthRequiredNeedTheSession) {
  Machine m = signed_in_as_ann();
  // A session is named by account and generation together; a mismatch in either makes the call do
  // nothing.
  EXPECT_TRUE(m.refreshed(kAnn, 2).empty());  // other generation
  EXPECT_TRUE(m.refreshed(kBob, 1).empty());  // other account
  EXPECT_TRUE(m.reauth_required(kBob, 1).empty());
  // The three ignored calls used up no numbers, so this is sequence 5.
  EXPECT_EQ(texts(m.refreshed(kAnn, 1)),
            (std::vector<std::string>{
                R"({"version":1,"sequence":5,"generation":1,"type":"session_refreshed","accountKey":{"projectId":"vantel-quillo","uid":"ann"}})"}));
  // The account key and display stay in the snapshot, so it still tells who has to sign in again.
  EXPECT_EQ(texts(m.reauth_required(kAnn, 1)),
            (std::vector<std::string>{
                R"({"version":1,"sequence":6,"generation":2,"type":"session_invalidated","accountKey":{"projectId":"vantel-quillo","uid":"ann"},"reason":"reauth_required"})",
                R"({"version":1,"sequence":7,"generation":2,"type":"auth_snapshot","snapshot":{"state":"reauth_required","availability":"ready","generation":2,"accountKey":{"projectId":"vantel-quillo","uid":"ann"},"display":{"name":null,"email":"ann@example.com"},"reauthenticating":false}})"}));
  // Account and generation both match here, so it is the state alone that refuses.
  EXPECT_TRUE(m.refreshed(kAnn, 2).empty());  // not while reauth_required
}

TEST(AccountMachine, ReauthRequiredDuringAReauthenticationKeepsTheAttempt) {
  Machine m = signed_in_as_ann();
  auto begun = m.begin(kA, true);
  // The session's generation rises to 2 under the running attempt, whose ticket still says 1. The
  // attempt stays in the snapshot, but its ticket can no longer end it.
  ASSERT_EQ(m.reauth_required(kAnn, 1).size(), 2u);
  EXPECT_EQ(m.snapshot().state, State::signing_in);
  EXPECT_EQ(m.snapshot().generation, 2u);
  EXPECT_FALSE(m.current(begun->ticket));
  EXPECT_TRUE(m.fail(begun->ticket, ErrorKind::offline).empty());
  ASSERT_EQ(m.cancel(kA).size(), 2u);  // matches on the id alone
  // The cancelled attempt falls back to reauth_required, not to the signed_in state it was begun
  // from.
  EXPECT_EQ(m.snapshot().state, State::reauth_required);
  EXPECT_EQ(m.snapshot().generation, 3u);
}

TEST(AccountMachine, RestoreOnlyFromAnIdleGuest) {
  Machine attempting(Availability::ready);
  (void)attempting.begin(kA, false);
  EXPECT_TRUE(attempting.restore(kAnn, kAnnDisplay).empty());
  Machine m = signed_in_as_ann();
  // The restore is ignored although the account differs: Ann's session is not replaced.
  EXPECT_TRUE(m.restore(kBob, {}).empty());
  EXPECT_EQ(m.snapshot().account_key, kAnn);

  Machine guest(Availability::ready);
  // A restore is a single snapshot event and does not raise the generation. An empty Display gives
  // null for both name and email.
  EXPECT_EQ(texts(guest.restore(kAnn, {})),
            (std::vector<std::string>{
                R"({"version":1,"sequence":1,"generation":1,"type":"auth_snapshot","snapshot":{"state":"signed_in","availability":"ready","generation":1,"accountKey":{"projectId":"vantel-quillo","uid":"ann"},"display":{"name":null,"email":null},"reauthenticating":false}})"}));
  EXPECT_EQ(texts(guest.announce()).size(), 1u);
}

TEST(AccountMachine, SequencesNeverRepeatOrSkipAcrossOperations) {
  Machine m(Availability::ready);
  std::uint64_t expected = 0;
  // The pre-increment makes the first expected number 1, and a gap or a repeat fails at the event
  // where it occurs.
  auto check = [&](const Events& events) {
    for (const auto& e : events) EXPECT_EQ(e.sequence, ++expected);
  };
  auto begun = m.begin(kA, false);
  check(begun->events);
  check(m.complete(begun->ticket, kAnn, {}));
  check(m.refreshed(kAnn, 1));
  check(m.reauth_required(kAnn, 1));
  check(m.begin(kB, true)->events);
  check(m.cancel(kB));
  // Works from reauth_required too, since an account is still held there. It leaves an attempt
  // running, which gives the sign_out below something to cancel.
  check(m.switch_account(kA)->events);
  check(m.sign_out());
  check(m.announce());
  // The calls above emit 2, 2, 1, 2, 2, 2, 4, 2 and 1 events, 18 together.
  EXPECT_EQ(expected, 18u);
}

}  // namespace
}  // namespace account
