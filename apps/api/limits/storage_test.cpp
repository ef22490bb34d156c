/*
 * Checks the byte and entry budget against real files in a temporary folder: which reservations
 * are granted, what a release leaves charged, and what a walk counts. The budget tests reserve
 * under the data folder, then compare the outcome or the cached figures. A granted reservation
 * sits in a `std::expected`, so assigning an error over it destroys it and releases its bytes. The
 * measuring functions are also called directly, in one test from a forked child without superuser
 * rights. The last two tests set threads and background walks against the budget and its
 * destruction.
 */
#include "apps/api/limits/storage.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "base/clock_fake.h"
#include "base/testing/temp_dir.h"

namespace limits::storage {
namespace {

namespace fs = std::filesystem;

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(data); }

  static void write(const fs::path& p, std::size_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
  }

  // Both byte limits get the same figure, so one number decides whether a request fits. Each call
  // returns a new budget with no measurements and no reservations of its own.
  std::shared_ptr<StorageBudget> budget(std::uint64_t bytes, std::uint64_t entries = 50'000) {
    Limits l;
    l.storage_bytes = bytes;
    l.device_storage_bytes = bytes;
    l.max_storage_entries = entries;
    return StorageBudget::create(data, l, clock);
  }

  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  base::testing::TempDir temp;
  // Members are initialised in declaration order: `temp` must stay above `dir`, and `dir` above
  // `data`, because each path is built from the one before it.
  const fs::path dir = temp.path();
  const fs::path data = dir / "data";
};

TEST_F(StorageTest, ExactRoomIsGrantedAndOneByteMoreRefused) {
  write(data / "jobs" / "a.json", 100);
  auto exact = budget(1000)->reserve(data / "jobs" / "b.json", data, 900);
  EXPECT_TRUE(exact.has_value());
  // A second budget knows nothing of `exact`, which is still held in the first, so only the file
  // counts here: 100 + 901 = 1001, one over the limit.
  auto over = budget(1000)->reserve(data / "jobs" / "b.json", data, 901);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().code, transcription::ErrorCode::rate_limited);
  EXPECT_TRUE(over.error().retryable);
  EXPECT_EQ(over.error().message,
            "Storage budget reached; export/delete history or raise the configured budget before retrying. Saved "
            "audio is retained.");
}

TEST_F(StorageTest, HeldReservationsCountAndReleasesStayChargedUntilTheNextWalk) {
  auto b = budget(1000);
  auto first = b->reserve(data / "one", data, 600);
  ASSERT_TRUE(first.has_value());
  // A held reservation is not part of the measured figures; `reserve` adds it separately, which is
  // why 600 + 401 = 1001 is refused next.
  EXPECT_EQ(b->bounded(data), (Usage{0, 0}));
  auto second = b->reserve(data / "two", data, 401);
  ASSERT_FALSE(second.has_value());

  first = std::unexpected(transcription::ApiError{});  // released: charged in full until re-measured
  EXPECT_EQ(b->bounded(data), (Usage{600, 4}));
  EXPECT_FALSE(b->admit_cached(data, data / "two", 401));
  auto walked = b->reserve(data / "two", data, 401);  // a walk finds the room
  EXPECT_TRUE(walked.has_value());
  // The new walk's sample starts from the current release totals, so the 600 bytes and four
  // entries released earlier are no longer added on top.
  EXPECT_EQ(b->bounded(data), (Usage{0, 0}));
}

TEST_F(StorageTest, EntryLimitCountsFourPerReservationInTheCacheOnly) {
  for (int i = 0; i < 6; ++i) write(data / ("f" + std::to_string(i)), 1);
  // The six files use 6 of 1000 bytes, so only the limit of 10 entries can refuse anything in this
  // test.
  auto b = budget(1000, 10);
  auto warm = b->reserve(data / "warm", data, 1);  // walks: 6 + 4 x 0 < 10
  ASSERT_TRUE(warm.has_value());
  warm = std::unexpected(transcription::ApiError{});
  // 6 measured bytes plus 1 released make 7; 6 measured entries plus four for the one release make
  // 10.
  EXPECT_EQ(b->bounded(data), (Usage{7, 10}));
  // The removals change the disk but not the cached sample, so the two ways of deciding now give
  // different answers.
  fs::remove(data / "f5");
  fs::remove(data / "f4");
  // Cached: 6 + 4 + 4 x 1 is not below 10; the walk sees 4 entries and no live reservation.
  EXPECT_FALSE(b->admit_cached(data, data / "k", 1));
  EXPECT_TRUE(b->reserve(data / "k", data, 1).has_value());
}

TEST_F(StorageTest, SameKeyTwiceIsAlreadyUploadingUntilReleased) {
  // The byte limit is far above the two requests of 10, which leaves the repeated key as the
  // reason for the refusal.
  auto b = budget(1'000'000);
  auto key = data / "recordings" / "r1.uploading";
  auto first = b->reserve(key, data, 10);
  ASSERT_TRUE(first.has_value());
  auto second = b->reserve(key, data, 10);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message, "This recording is already uploading; query its ID before retrying.");
  first = std::unexpected(transcription::ApiError{});
  EXPECT_TRUE(b->reserve(key, data, 10).has_value());
}

// Both refusals apply to the second request: its key is held, and 60 + 60 = 120 exceeds 100. The
// message shows which one is reported.
TEST_F(StorageTest, BudgetRefusalWinsOverTheSameKey) {
  auto b = budget(100);
  auto key = data / "k";
  auto first = b->reserve(key, data, 60);
  ASSERT_TRUE(first.has_value());
  auto second = b->reserve(key, data, 60);
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().message.starts_with("Storage budget reached"));
}

TEST_F(StorageTest, HardLinksCountOncePerFolderAndSymlinksCountNoBytes) {
  write(data / "a" / "file", 10);
  fs::create_hard_link(data / "a" / "file", data / "a" / "link");
  fs::create_directories(data / "b");
  fs::create_hard_link(data / "a" / "file", data / "b" / "link");
  // The symlink's target lies outside `data`, so following the link would show up as 5000 extra
  // bytes.
  write(dir / "big", 5000);
  fs::create_symlink(dir / "big", data / "b" / "symlink");
  // The nested folders are asked for together with their parent, so one file has to count once in
  // each of the three results.
  auto m = measure({data / "a", data / "b", data});
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ((*m)[data / "a"], (Usage{10, 2}));
  EXPECT_EQ((*m)[data / "b"], (Usage{10, 2}));
  // The entries are `a`, `b` and the two inside each, 6 in all, while the three hard links add
  // their 10 bytes only once.
  EXPECT_EQ((*m)[data], (Usage{10, 6}));
}

// Permission bits do not bind the superuser, and CI runs as root: the walks run in a child that is
// an unprivileged user first (nobody, when started as root), over folders handed to that user. The
// same walk succeeds before the folder is locked, so the failure is the locked folder's alone.
TEST_F(StorageTest, MissingFoldersAreEmptyAndUnreadableOnesFail) {
  auto m = measure({dir / "nowhere"});
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ((*m)[dir / "nowhere"], (Usage{}));

  constexpr uid_t kNobody = 65534;
  write(data / "locked" / "file", 10);
  if (::geteuid() == 0) {
    // The child must own `locked` to change its mode, and it has to be able to pass through the
    // folders above it.
    for (const auto& p : {dir, data, data / "locked", data / "locked" / "file"})
      ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0) << p;
  }
  // The child's findings cannot reach the parent's assertions through memory after `fork`, so it
  // sends one word or sentence through this pipe.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    const std::string outcome = [&]() -> std::string {
      // The order matters: `setuid` gives up the privilege that the other two calls need, so it
      // comes last.
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        return "could not become an unprivileged user";
      if (!measure({data}).has_value()) return "the readable walk failed";
      if (::chmod((data / "locked").c_str(), 0) != 0) return "could not lock the folder";
      auto failed = measure({data});
      if (failed.has_value()) return "the walk read the locked folder";
      return failed.error().code == transcription::ErrorCode::storage_failed ? "storage_failed" : "another error";
    }();
    // The child leaves through `_exit`, so it runs neither the fixture's destructors, which work
    // on the parent's folder, nor the remaining tests. Status 1 marks an incomplete write.
    const auto written = ::write(report[1], outcome.data(), outcome.size());
    ::_exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
  }
  ::close(report[1]);
  // `read` returns 0 only once every write end is closed, so the parent has to close its own copy
  // before this loop or it would wait forever.
  std::string outcome;
  char buf[256];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) outcome.append(buf, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // While the mode is 0, an ordinary user can neither list nor empty the folder, so access is
  // restored before the test ends.
  fs::permissions(data / "locked", fs::perms::owner_all);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(outcome, "storage_failed");
}

TEST_F(StorageTest, RetainedAudioCountsLinkedFilesOnceAndOnlyAtRecordingDepth) {
  write(data / "recordings" / "r1" / "audio", 100);
  fs::create_directories(data / "native-recordings" / "r1");
  fs::create_hard_link(data / "recordings" / "r1" / "audio", data / "native-recordings" / "r1" / "audio.wav");
  write(data / "native-recordings" / "r2" / "prepared.pcm", 30);
  // This file has an audio name but lies one level too deep, so it adds to the data total and not
  // to the audio total.
  write(data / "recordings" / "r3" / "deeper" / "audio", 1000);
  write(data / "recordings" / "r3" / "recording.json", 7);
  fs::create_directories(dir / "models");
  write(dir / "state" / "settings.json", 5);
  auto u = usage(data, dir / "models", dir / "state");
  ASSERT_TRUE(u.has_value());
  // The linked recording counts once: 100 + 30 = 130. The data total below also takes in the
  // deeper file and the JSON: 130 + 1000 + 7 = 1137.
  EXPECT_EQ(u->audio_bytes, 130u);
  EXPECT_EQ(u->data_bytes, 1137u);
  EXPECT_EQ(u->models_bytes, 0u);
  EXPECT_EQ(u->state_bytes, 5u);
}

TEST_F(StorageTest, IncludedFoldersCountTowardTheTotal) {
  auto modes = dir / "modes";
  write(modes / "m.json", 500);
  auto b = budget(1000);
  b->include(data / "inside");  // inside the root: not stored
  b->include(modes);
  // The repeated folder must count once. Counted twice it would fill all 1000 bytes, and the 500
  // requested at the end would be refused.
  b->include(modes);
  auto over = b->reserve(data / "k", data, 501);
  ASSERT_FALSE(over.has_value());
  EXPECT_TRUE(b->reserve(data / "k", data, 500).has_value());
}

TEST_F(StorageTest, ConcurrentReservationsNeverOverGrant) {
  write(data / "existing", 1000);
  constexpr std::uint64_t kLimit = 100'000;
  auto b = budget(kLimit);
  std::atomic<std::uint64_t> live{0};
  std::atomic<bool> over{false};
  std::atomic<int> granted{0};
  {
    // Leaving this block joins the threads, so the totals checked after it are final.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        // A fixed seed per thread repeats the same sequence of random numbers in each run, though
        // the interleaving of the threads still varies.
        std::mt19937 rng(static_cast<unsigned>(t));
        std::vector<std::pair<Reservation, std::uint64_t>> held;
        for (int i = 0; i < 300; ++i) {
          std::uint64_t bytes = rng() % 9000 + 1;
          // Thread and round make each key unique, so a refusal here comes from the budget and not
          // from a key in use.
          auto r = b->reserve(data / ("t" + std::to_string(t) + "-" + std::to_string(i)), data, bytes);
          if (r) {
            ++granted;
            // The test counts a grant after the budget does and a release before it, so `live`
            // never exceeds what the budget holds.
            if (live.fetch_add(bytes) + bytes + 1000 > kLimit) over = true;
            held.emplace_back(std::move(*r), bytes);
          }
          // A thread holds at most four reservations at once, so demand can reach 8 x 4 x 9000 =
          // 288,000 bytes, well past the limit.
          if (held.size() > 3 || (!held.empty() && rng() % 3 == 0)) {
            live.fetch_sub(held.front().second);
            held.erase(held.begin());
          }
        }
        for (const auto& h : held) live.fetch_sub(h.second);
      });
  }
  EXPECT_FALSE(over.load());
  // Without this check, a budget that refused everything would pass the test.
  EXPECT_GT(granted.load(), 100);
}

// A service that goes away while a walk runs (at quit): refreshes asked for during the walk want a
// next walk just as the destructor stops the timers. Twenty rounds over a few thousand files, so
// the last reference is dropped in the middle of a walk; the sanitized build checks the library's
// assertions too.
TEST_F(StorageTest, DroppingTheBudgetDuringAWalkEndsCleanly) {
  // Spreads the files over 30 folders of 100 each, so that a walk takes long enough to be
  // interrupted.
  for (int i = 0; i < 3000; ++i) write(data / std::to_string(i % 30) / std::to_string(i), 1);
  for (int round = 0; round < 20; ++round) {
    auto b = budget(1'000'000);
    b->remeasure();
    // Seven names are used in turn, so later calls repeat folders that are already included.
    for (int i = 0; i < 200; ++i) b->include(dir / ("outside-" + std::to_string(i % 7)));
    b.reset();  // the fault was an abort here, on the walk's thread
  }
}

}  // namespace
}  // namespace limits::storage
