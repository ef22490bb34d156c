/*
 * Checks admission and queueing under the default limits, which the expectations put at four
 * global permits, two text permits per account and 32 queued jobs. Accounts made from one capacity
 * compete for the global permits, and a test frees a permit or ticket by destroying it, often by
 * assigning an error over its `std::expected`. For the timed cases a second thread blocks in
 * `admit_text` while the test thread moves a fake clock from one deadline to the next.
 */
#include "apps/api/limits/work.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/clock_fake.h"

namespace limits::work {
namespace {

class WorkTest : public ::testing::Test {
 protected:
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  // Declared after `clock` and before `account`, since each of the three is built from the one
  // above it.
  std::shared_ptr<WorkCapacity> capacity = WorkCapacity::create(Limits{}, clock);
  WorkAccount account = WorkCapacity::account(capacity);

  // Moves the clock to the deadline of the sleeper, once one sleeps with a deadline ahead.
  void advance_to_next_deadline() {
    auto next = clock->next_deadline();
    if (next && *next > clock->now())
      clock->advance(*next - clock->now());
    else
      std::this_thread::yield();
  }
};

TEST_F(WorkTest, OneTranscriptionPerAccountWithinGlobalPermits) {
  auto first = account.try_admit_transcription();
  ASSERT_TRUE(first.has_value());
  // Three global permits are still free, so this refusal comes from the account's single
  // transcription permit.
  EXPECT_FALSE(account.try_admit_transcription().has_value());
  EXPECT_EQ(capacity->free_permits(), 3u);
  first.reset();
  EXPECT_EQ(capacity->free_permits(), 4u);
  EXPECT_TRUE(account.try_admit_transcription().has_value());
}

TEST_F(WorkTest, FullGlobalPermitsRefuseTranscriptionAndLeaveItsPermitFree) {
  std::vector<WorkPermit> held;
  for (int i = 0; i < 4; ++i) {
    auto a = WorkCapacity::account(capacity);
    // Each round uses a new account, because one account could supply only one of the four
    // permits.
    held.push_back(std::move(*a.try_admit_transcription()));
  }
  EXPECT_FALSE(account.try_admit_transcription().has_value());
  held.pop_back();
  EXPECT_TRUE(account.try_admit_transcription().has_value());  // its own permit was not kept
}

TEST_F(WorkTest, TextAdmissionRefusals) {
  auto ticket = account.queue(QueueLimit::applies);
  ASSERT_TRUE(ticket.has_value());
  auto t1 = account.admit();
  auto t2 = account.admit();
  ASSERT_TRUE(t1 && t2);  // one job queued, two global permits in use: still admitted
  auto other = WorkCapacity::account(capacity);
  auto t3 = other.admit();
  ASSERT_TRUE(t3.has_value());
  // One job is queued and one global permit is free, below the two kept back, so the call is
  // refused before it tries the account's own permits.
  auto waiting = other.admit();
  ASSERT_FALSE(waiting.has_value());
  EXPECT_EQ(waiting.error().message, "Text processing is waiting for queued transcription capacity.");
  EXPECT_EQ(waiting.error().code, transcription::ErrorCode::rate_limited);
  EXPECT_TRUE(waiting.error().retryable);

  ticket = std::unexpected(transcription::ApiError{});  // the job leaves the queue
  // `t1` and `t2` hold both text permits of this account. A global permit is still free, which
  // rules out the server-wide refusal.
  auto device = account.admit();
  ASSERT_FALSE(device.has_value());
  EXPECT_EQ(device.error().message, "Device processing is busy; retry from saved audio/text.");
  EXPECT_EQ(capacity->free_permits(), 1u);

  auto t4 = other.admit();
  ASSERT_TRUE(t4.has_value());
  auto third = WorkCapacity::account(capacity);
  auto server = third.admit();
  ASSERT_FALSE(server.has_value());
  EXPECT_EQ(server.error().message, "Server processing is busy; retry from saved audio/text.");
  t4 = std::unexpected(transcription::ApiError{});
  auto again = third.admit();  // the text permit taken by the refused call was given back
  auto and_again = third.admit();
  EXPECT_TRUE(again.has_value());
  // `again` took the last global permit, so this call fails although the account has a text permit
  // left.
  EXPECT_FALSE(and_again.has_value());
}

TEST_F(WorkTest, QueueIsBoundedUnlessForced) {
  std::vector<QueueTicket> tickets;
  for (int i = 0; i < 32; ++i) tickets.push_back(std::move(*account.queue(QueueLimit::applies)));
  auto refused = account.queue(QueueLimit::applies);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "Server queue is full; retry from saved audio.");
  // The bypassing job is counted even though the queue is full, which brings the count to 33.
  tickets.push_back(std::move(*account.queue(QueueLimit::bypassed)));
  EXPECT_EQ(capacity->pending(), 33u);
  tickets.erase(tickets.begin() + 10, tickets.end());
  EXPECT_EQ(capacity->pending(), 10u);
}

TEST_F(WorkTest, ConcurrentQueueNeverPassesTheLimit) {
  std::atomic<int> granted{0};
  // Each thread writes only its own slot, so no lock is needed. Keeping the tickets alive stops a
  // place from being freed and granted again, which makes exactly 32 grants certain.
  std::vector<std::optional<QueueTicket>> kept(64);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 64; ++i)
      threads.emplace_back([&, i] {
        auto t = account.queue(QueueLimit::applies);
        if (t) {
          kept[i].emplace(std::move(*t));
          ++granted;
        }
      });
  }
  EXPECT_EQ(granted.load(), 32);
  EXPECT_EQ(capacity->pending(), 32u);
}

TEST_F(WorkTest, AdmitTextWaitsUpTo250MillisecondsForAPermit) {
  auto a = account.admit();
  auto b = account.admit();
  const auto start = clock->now();
  std::optional<std::expected<WorkPermit, transcription::ApiError>> got;
  std::atomic<bool> done{false};
  std::jthread waiter([&] {
    got.emplace(account.admit_text());
    done = true;
  });
  // Waits until the other thread sleeps, so its first attempt has been refused before `b` is
  // released.
  ASSERT_TRUE(clock->wait_for_waiters(1));
  advance_to_next_deadline();
  b = std::unexpected(transcription::ApiError{});
  while (!done) advance_to_next_deadline();
  waiter.join();
  // `got` is read only after the join, when the waiter can no longer be writing it.
  ASSERT_TRUE(got->has_value());
  EXPECT_LT(clock->now() - start, std::chrono::milliseconds(250));
}

TEST_F(WorkTest, AdmitTextGivesTheLastRefusalAfter250Milliseconds) {
  auto a = account.admit();
  auto b = account.admit();
  const auto start = clock->now();
  std::optional<std::expected<WorkPermit, transcription::ApiError>> got;
  std::atomic<bool> done{false};
  std::jthread waiter([&] {
    got.emplace(account.admit_text());
    done = true;
  });
  while (!done) advance_to_next_deadline();
  waiter.join();
  ASSERT_FALSE(got->has_value());
  EXPECT_EQ(got->error().message, "Device processing is busy; retry from saved audio/text.");
  // The refusals are retried in 10 ms steps, and the last sleep ends at the deadline itself, so
  // exactly 250 ms pass on the fake clock.
  EXPECT_EQ(clock->now() - start, std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace limits::work
