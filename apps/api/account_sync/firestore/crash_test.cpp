// A device killed after the service applied its commit but before the answer reached it: the
// replay of the same operation finds the receipt and answers Committed without writing again.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "apps/api/account_sync/testing/remote_fixture.h"

namespace account_sync::firestore {
namespace {

using testing::derived_data;
using testing::hint_data;
using testing::original_data;
using testing::RemoteFixture;
using testing::test_id;

TEST(FirestoreCrash, KilledBeforeTheCommitsAnswerReplaysFromTheReceipt) {
  RemoteFixture f;
  f.joined();
  const auto op = f.operation(wire::Category::dictionary, test_id(1), hint_data("kept"));
  auto held = std::make_shared<base::testing::Stall>();
  f.standin.shape_next([](base::testing::Reply&) {});  // the batch read answers at once
  f.standin.shape_next([held](base::testing::Reply& reply) { reply.stall_before_head = held; });  // the commit, applied
  const auto commits_before = f.standin.count(":commit");

  const pid_t child = fork();
  if (child == 0) {
    auto remote = f.remote();
    (void)remote->commit(op);
    _exit(0);  // never reached while the answer is held
  }
  ASSERT_GT(child, 0);
  held->wait_reached();
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  held->release();

  const std::string record_name = f.names().child("records", op.record_id);
  const auto applied = f.standin.document(record_name);
  ASSERT_TRUE(applied);
  ASSERT_TRUE(f.standin.document(f.names().child("receipts", op.operation_id)));
  ASSERT_EQ(f.standin.count(":commit"), commits_before + 1);

  const auto reads = f.standin.count(":batchGet");
  auto replay = f.remote()->commit(op);
  ASSERT_TRUE(replay.has_value());
  ASSERT_TRUE(std::holds_alternative<wire::Committed>(*replay));
  EXPECT_EQ(std::get<wire::Committed>(*replay).record, op.record(1));
  EXPECT_EQ(f.standin.count(":batchGet"), reads + 1);
  EXPECT_EQ(f.standin.count(":commit"), commits_before + 1);
  const auto after = f.standin.document(record_name);
  EXPECT_EQ(after->update_time, applied->update_time);
  EXPECT_EQ(after->fields["revision"]["integerValue"], "1");
}

}  // namespace
}  // namespace account_sync::firestore
