// A process killed in the middle of mode runs: the next opening and listing finish the attempts
// the way their kind asks (Super keeps the original, Command fails retryably) and leave no
// temporary file behind.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <latch>

#include "apps/api/cleanup/modes/service_fixture.h"
#include "base/fs/folder.h"

namespace cleanup::modes {
namespace {

using testing::profile_of;
using testing::ServiceFixture;
using transcription::ErrorCode;

std::vector<std::string> temporary_files(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.path().extension() == ".tmp") found.push_back(entry.path().string());
  return found;
}

TEST(ModeRunCrash, KilledMidRunTheListingFinishesEachAttemptByItsKind) {
  ServiceFixture f;
  auto job = f.job("hello there");
  auto super = f.request(profile_of(ModeKind::super));
  auto command = f.request(profile_of(ModeKind::command), {"", "fix this", ""});
  f.service.reset();  // the child owns the folder now

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    f.reopen();
    std::latch both(2);
    f.processor->set_handler([&](const ProcessorFake::Call&, std::stop_token stop) -> transcription::Result<std::string> {
      both.count_down();
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait(lock, stop, [] { return false; });
      return std::string("{}");
    });
    // Profiles passed in (the built-ins stored in the catalogue name no model) need a snapshot.
    bool ok = f.service->bind_capture(job.request.recording_id, profile_of(ModeKind::super), {}, false).has_value() &&
              f.service->start_with_profile(job.id, super, profile_of(ModeKind::super)).has_value() &&
              f.service->start_with_profile(job.id, command, profile_of(ModeKind::command)).has_value();
    if (!ok) {
      (void)!write(fds[1], "0", 1);
      _exit(1);
    }
    both.wait();  // both model requests are in flight: the pending files are on disk
    (void)!write(fds[1], "1", 1);
    pause();
    _exit(0);
  }
  close(fds[1]);
  char ready = 0;
  ASSERT_EQ(read(fds[0], &ready, 1), 1);
  close(fds[0]);
  ASSERT_EQ(ready, '1');
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  f.reopen();
  auto list = f.service->attempts(job.id);
  ASSERT_TRUE(list.has_value()) << list.error().message;
  ASSERT_EQ(list->size(), 2u);
  for (const auto& attempt : *list) {
    if (attempt.id == super.operation_id) {
      ASSERT_TRUE(std::holds_alternative<attempt_state::Succeeded>(attempt.state));
      EXPECT_EQ(std::get<attempt_state::Succeeded>(attempt.state).text, "hello there");
      EXPECT_TRUE(attempt.diagnostics.original_used);
      EXPECT_EQ(attempt.diagnostics.original_reason, ErrorCode::interrupted);
    } else {
      ASSERT_TRUE(std::holds_alternative<attempt_state::Failed>(attempt.state));
      EXPECT_EQ(std::get<attempt_state::Failed>(attempt.state).error.code, ErrorCode::interrupted);
    }
  }
  EXPECT_TRUE(f.processor->calls().empty());  // nothing is run again by itself
  EXPECT_EQ(temporary_files(f.dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace cleanup::modes
