/*
 * Runs a real ModeService over a temporary folder and compares the catalogue it returns, the exact
 * text of the settings file and the local-change counter. Cases start either from handwritten JSON
 * put straight into the file or from the defaults saved through the service. The last ones put
 * pressure on the revision scheme and the file itself: counters at their maximum, eight saves at
 * once, and a child process killed while it saves.
 */
#include "apps/api/cleanup/modes/store.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits>
#include <thread>
#include <vector>

#include "apps/api/cleanup/interfaces/provider_fake.h"
#include "apps/api/cleanup/modes/builtin.h"
#include "apps/api/private_files/private_files.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/testing/temp_dir.h"

namespace cleanup::modes::store {
namespace {

using transcription::ErrorCode;

// The sentence tells where a read stopped: kStorage when the text is not JSON, kModeStorage when
// it is JSON but no valid catalogue. Both are spelled out here so that a change of wording fails a
// test.
constexpr const char* kModeStorage = "Mode storage is unavailable. Existing recordings and transcripts are retained.";
constexpr const char* kStorage =
    "Storage operation failed; check free space and data-directory permissions. Retained audio is not removed.";

// The constructor body needs dir, models and changes, which are initialised before it runs.
// service is declared last and so is released before dir.
struct Fixture {
  Fixture() {
    auto opened = ModeService::open(dir.path() / "modes", models, changes);
    if (!opened) ADD_FAILURE() << opened.error().message;
    service = *opened;
  }
  // Bypasses the checks of save(), so a case can start from text the service itself would not
  // write.
  void write_file(std::string_view text) { ASSERT_TRUE(private_files::write_bytes(service->settings_path(), text).has_value()); }
  // The marker stands for any failed read, so one string comparison covers both the contents and
  // the claim that nothing was written.
  std::string file() {
    auto bytes = base::fs::read_file(service->settings_path());
    return bytes ? *bytes : std::string("<absent>");
  }

  base::testing::TempDir dir;
  std::shared_ptr<provider::CatalogFake> models = std::make_shared<provider::CatalogFake>();
  std::shared_ptr<account_sync::ChangeCounter> changes = std::make_shared<account_sync::ChangeCounter>();
  std::shared_ptr<ModeService> service;
};

// A stored catalogue of the three built-ins, the Super one with `super_fields` in place of its own
// instructions and flags, at catalogue revision 4.
std::string stored_with_super(std::string_view super_fields, std::string_view kind = "super",
                              std::string_view id = "super") {
  // The result holds two profiles, regular at index 0 with revision 2 and the Super one at index 1
  // with revision 3; the cases rely on these positions and numbers. `super_fields` follows a
  // comma, so it must hold at least one field.
  return std::string(R"({"revision":4,"active":"regular","profiles":[)") +
         R"({"id":"regular","revision":2,"name":"Regular","kind":"regular","instructions":"","context":{}},)" +
         R"({"id":")" + std::string(id) + R"(","revision":3,"name":"Super","kind":")" + std::string(kind) +
         R"(","context":{},)" + std::string(super_fields) + "}]}";
}

// `extra` lands inside the quoted value, so a single space makes a text one byte longer than the
// legacy one. Nothing is escaped here: the text must need no JSON escapes.
std::string legacy_instructions(std::string_view extra = "") {
  return R"("instructions":")" + std::string(builtin::kLegacySuperInstructions) + std::string(extra) + R"(")";
}

TEST(ModeStore, WithoutAFileTheBuiltInCatalogueIsServedAndNothingWritten) {
  Fixture f;
  auto settings = f.service->settings();
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(*settings, ModeSettings::defaults());
  // Revision 1 is the base the save cases below count from.
  EXPECT_EQ(settings->revision, 1u);
  EXPECT_EQ(settings->active, "regular");
  ASSERT_EQ(settings->profiles.size(), 3u);
  EXPECT_EQ(f.file(), "<absent>");
  auto folder = base::fs::file_status(f.service->dir());
  ASSERT_TRUE(folder.has_value());
  // The mask leaves only the permission bits. The folder has them from open(), before any file is
  // written.
  EXPECT_EQ(folder->mode & 0777, 0700u);
}

TEST(ModeStore, LegacySuperInstructionsAreMigratedOnce) {
  Fixture f;
  f.write_file(stored_with_super(legacy_instructions()));
  auto first = f.service->settings();
  ASSERT_TRUE(first.has_value()) << first.error().message;
  // Catalogue 4 becomes 5 and Super 3 becomes 4, while the untouched regular profile stays at 2.
  EXPECT_EQ(first->revision, 5u);
  const ModeProfile& super = first->profiles[1];
  EXPECT_EQ(super.instructions, builtin::kSuperInstructions);
  EXPECT_TRUE(super.fast_processing);
  EXPECT_TRUE(super.process_while_speaking);
  EXPECT_EQ(super.revision, 4u);
  EXPECT_EQ(first->profiles[0].revision, 2u);
  // What the caller gets is what was written, so its revisions are good for a following save.
  EXPECT_EQ(f.file(), base::json::to_text(*first));
  auto mode = base::fs::file_status(f.service->settings_path());
  ASSERT_TRUE(mode.has_value());
  EXPECT_EQ(mode->mode & 0777, 0600u);
  EXPECT_EQ(f.changes->local_changes(), 0u) << "a migration is no local change";

  auto second = f.service->settings();
  ASSERT_TRUE(second.has_value());
  // A second migration would show here as catalogue revision 6.
  EXPECT_EQ(*second, *first);
}

// Both keys are present with false, so only the text is replaced and the revisions rise. In the
// case above the same keys were missing and became true.
TEST(ModeStore, MigrationKeepsFlagsThatWereStored) {
  Fixture f;
  f.write_file(stored_with_super(legacy_instructions() + R"(,"process_while_speaking":false,"fast_processing":false)"));
  auto settings = f.service->settings();
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->profiles[1].instructions, builtin::kSuperInstructions);
  EXPECT_FALSE(settings->profiles[1].fast_processing);
  EXPECT_FALSE(settings->profiles[1].process_while_speaking);
  EXPECT_EQ(settings->revision, 5u);
}

TEST(ModeStore, NearLegacyTextsAreNotMigrated) {
  // Each text misses one condition of the migration: a trailing space in the instructions, another
  // kind, another identifier.
  const std::string cases[] = {
      stored_with_super(legacy_instructions(" ")),
      stored_with_super(legacy_instructions(), "regular"),
      stored_with_super(legacy_instructions(), "super", "super-2"),
  };
  for (const auto& text : cases) {
    Fixture f;
    f.write_file(text);
    auto settings = f.service->settings();
    ASSERT_TRUE(settings.has_value()) << text;
    EXPECT_EQ(settings->revision, 4u) << text;
    // The key is missing in these texts too, but without a migration it reads as its default,
    // false.
    EXPECT_FALSE(settings->profiles[1].fast_processing) << text;
    EXPECT_EQ(f.file(), text) << "nothing is written";
  }
}

TEST(ModeStore, UnreadableFilesFailWithTheirSentenceAndStayUntouched) {
  struct Case {
    std::string text;
    const char* message;
  };
  // The first text does not parse at all. The other two are well-formed JSON that the typed read
  // refuses.
  const Case cases[] = {
      {"{", kStorage},
      {R"({"revision":1,"active":"regular","profiles":[],"theme":"dark"})", kModeStorage},
      {R"({"revision":1,"active":"regular"})", kModeStorage},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.write_file(c.text);
    auto settings = f.service->settings();
    ASSERT_FALSE(settings.has_value()) << c.text;
    EXPECT_EQ(settings.error().message, c.message);
    EXPECT_EQ(settings.error().code, ErrorCode::storage_failed);
    EXPECT_TRUE(settings.error().retryable);
    // A save reads first, so it fails the same way and writes nothing.
    auto saved = f.service->save(ModeSettings::defaults());
    // The submitted defaults carry revision 1, which would match if the bad file were taken for an
    // absent one; the save would then overwrite it.
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, c.message);
    EXPECT_EQ(f.file(), c.text);
  }
}

TEST(ModeStore, RepeatedKeyInTheFileKeepsTheLaterValue) {
  Fixture f;
  auto text = stored_with_super(R"("instructions":"x")");
  // Position 1 is just after the opening brace, so this "active" comes before the one already in
  // the text. Both values name a stored profile, so the result shows which one was kept. The
  // instructions "x" keep the migration out of the way.
  text.insert(1, R"("active":"super",)");
  f.write_file(text);
  auto settings = f.service->settings();
  ASSERT_TRUE(settings.has_value()) << settings.error().message;
  EXPECT_EQ(settings->active, "regular");
}

TEST(ModeStore, SaveRaisesRevisionsOnlyWhereSomethingChanged) {
  Fixture f;
  auto read = *f.service->settings();
  auto unchanged = f.service->save(read);
  ASSERT_TRUE(unchanged.has_value()) << unchanged.error().message;
  // The catalogue revision rises from 1 to 2 even though no profile changed, and the save counts
  // as a local change.
  EXPECT_EQ(unchanged->revision, 2u);
  for (const auto& p : unchanged->profiles) EXPECT_EQ(p.revision, 1u) << p.id;
  EXPECT_EQ(f.changes->local_changes(), 1u);
  EXPECT_EQ(f.file(), base::json::to_text(*unchanged));

  auto edited = *unchanged;
  edited.profiles[1].name = "Polish";
  ModeProfile added = edited.profiles[0];
  added.id = "extra";
  // An arbitrary number: the identifier is not stored yet, so the number is ignored and the
  // profile comes back at 1.
  added.revision = 7;
  edited.profiles.push_back(added);
  // Four profiles before this line; after it the added one moves from index 3 to index 2, where
  // the checks below expect it.
  edited.profiles.erase(edited.profiles.begin() + 2);  // Command is dropped without a check
  auto stored = f.service->save(edited);
  ASSERT_TRUE(stored.has_value()) << stored.error().message;
  EXPECT_EQ(stored->revision, 3u);
  ASSERT_EQ(stored->profiles.size(), 3u);
  EXPECT_EQ(stored->profiles[0].revision, 1u);
  // The renamed profile goes from 1 to 2, while its unchanged neighbour keeps 1.
  EXPECT_EQ(stored->profiles[1].revision, 2u);
  EXPECT_EQ(stored->profiles[2].id, "extra");
  EXPECT_EQ(stored->profiles[2].revision, 1u);
  EXPECT_EQ(*f.service->settings(), *stored);
}

// Every case runs against a service without a file, so the submission is compared with the
// defaults at revision 1. The expected message shows which check refused it.
TEST(ModeStore, SaveRefusalsWriteNothing) {
  // Keeps the regular profile, which is the active one, and adds copies named m1, m2 and so on up
  // to `count` profiles in total, so only the number can be wrong.
  auto many = [](std::size_t count) {
    auto s = ModeSettings::defaults();
    s.profiles.resize(1);
    for (std::size_t i = 1; i < count; ++i) {
      auto p = s.profiles[0];
      p.id = "m" + std::to_string(i);
      s.profiles.push_back(p);
    }
    return s;
  };
  struct Case {
    const char* what;
    ModeSettings settings;
    const char* message;
    ErrorCode code;
  };
  auto stale = ModeSettings::defaults();
  // Ahead of the stored 1: any difference is a conflict, not just an older number.
  stale.revision = 2;
  auto stale_profile = ModeSettings::defaults();
  stale_profile.profiles[2].revision = 2;
  auto no_active = ModeSettings::defaults();
  no_active.active = "gone";
  auto empty = ModeSettings::defaults();
  empty.profiles.clear();
  auto twice = ModeSettings::defaults();
  // The copy carries a matching revision, so the repeated identifier is the first thing that can
  // be refused.
  twice.profiles.push_back(twice.profiles[0]);
  auto invalid_profile = ModeSettings::defaults();
  // The save loop stops at index 1 for the missing instructions and does not get as far as the
  // repeated identifier at index 3.
  invalid_profile.profiles[1].instructions = "";
  invalid_profile.profiles.push_back(invalid_profile.profiles[0]);  // also repeated, but checked later
  const Case cases[] = {
      {"stale catalogue", stale, "Modes changed in another window. Reload before saving.", ErrorCode::idempotency_conflict},
      {"stale profile", stale_profile, "This mode changed. Reload before saving.", ErrorCode::idempotency_conflict},
      {"no active", no_active, "Choose an existing mode; at most 100 profiles are supported.", ErrorCode::invalid_request},
      {"no profile", empty, "Choose an existing mode; at most 100 profiles are supported.", ErrorCode::invalid_request},
      {"101 profiles", many(101), "Choose an existing mode; at most 100 profiles are supported.", ErrorCode::invalid_request},
      {"repeated id", twice, "Mode IDs must be unique.", ErrorCode::invalid_request},
      {"invalid profile", invalid_profile, "Super and Command modes require processing instructions.",
       ErrorCode::invalid_request},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto result = f.service->save(c.settings);
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().message, c.message) << c.what;
    EXPECT_EQ(result.error().code, c.code) << c.what;
    EXPECT_EQ(f.file(), "<absent>") << c.what;
    EXPECT_EQ(f.changes->local_changes(), 0u) << c.what;
  }
  Fixture f;
  // The largest accepted number, which also shows that the case with 101 fails for its size and
  // not for its copied profiles.
  EXPECT_TRUE(f.service->save(many(100)).has_value());
}

TEST(ModeStore, RevisionsAtTheirMaximumAreNotWrapped) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  {
    Fixture f;
    auto s = ModeSettings::defaults();
    // The file and the submission carry the same maximum, so the conflict check passes and the
    // failure comes from raising the number. One more would wrap to 0.
    s.revision = kMax;
    f.write_file(base::json::to_text(s));
    auto result = f.service->save(s);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Settings revision exhausted.");
  }
  {
    Fixture f;
    auto s = ModeSettings::defaults();
    s.profiles[0].revision = kMax;
    f.write_file(base::json::to_text(s));
    // The change of name is needed: an unchanged profile is not raised and would be saved even at
    // the maximum. The catalogue revision is still 1, so it is not what fails.
    s.profiles[0].name = "Plain";
    auto result = f.service->save(s);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Mode revision exhausted.");
  }
}

TEST(ModeStore, SavesFromOneReadSerialiseAndOnlyOneWins) {
  Fixture f;
  // All threads submit this copy at revision 1. The first to get the lock stores revision 2, and
  // each of the other seven then compares 1 with 2 and is refused.
  const auto read = *f.service->settings();
  std::atomic<int> won{0}, conflicted{0};
  {
    // Leaving this scope joins the threads, so both counters are final when they are checked and
    // what the lambdas refer to outlives them.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&] {
        auto result = f.service->save(read);
        if (result) ++won;
        else if (result.error().code == ErrorCode::idempotency_conflict) ++conflicted;
      });
  }
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(conflicted.load(), 7);
  EXPECT_EQ(f.service->settings()->revision, 2u);
}

// A process killed while it saves leaves a whole catalogue behind: the one it last wrote or the one
// it was writing, never a torn file.
TEST(ModeStore, KilledDuringSavesLeavesAWholeFile) {
  Fixture f;
  auto big = ModeSettings::defaults();
  // With the three built-ins this makes 100 profiles, the most a save accepts. The added
  // instructions alone are 97 x 16,000 bytes, about 1.5 MB, which gives the kill a fair chance to
  // land during a write.
  for (int i = 0; i < 97; ++i) {
    auto p = big.profiles[1];
    p.id = "big" + std::to_string(i);
    p.instructions = std::string(16'000, 'a' + i % 26);
    big.profiles.push_back(p);
  }
  // The stored copy is kept for its new revisions; the child's first save would conflict without
  // them.
  big = *f.service->save(big);

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves this block only through _exit or the signal, so it does not run the parent's
  // remaining checks or the destructors of the fixture.
  if (child == 0) {
    close(ready[0]);
    auto settings = big;
    for (std::uint64_t i = 0;; ++i) {
      settings.profiles[0].name = "Regular " + std::to_string(i);
      auto saved = f.service->save(settings);
      if (!saved) _exit(1);
      // Carries the new revisions into the next round. Save number i, counted from 0, is stored at
      // big.revision + i + 1.
      settings = *saved;
      const char tick = 't';
      // Sent after save() returned, so each byte the parent reads stands for one finished save.
      if (write(ready[1], &tick, 1) != 1) _exit(2);
    }
  }
  // With the parent's own write end closed, a child that dies early makes read() return 0 and the
  // test fails instead of waiting forever.
  close(ready[1]);
  // Let the child finish a few saves, then kill it while it is busy with the next.
  char tick;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(read(ready[0], &tick, 1), 1);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(ready[0]);
  // Tells the kill apart from an exit with 1 or 2, which would mean that a save or the pipe had
  // failed.
  ASSERT_TRUE(WIFSIGNALED(status));

  auto survived = f.service->settings();
  ASSERT_TRUE(survived.has_value()) << survived.error().message;
  // Five saves were reported; more may have finished before the signal arrived, hence a lower
  // bound.
  EXPECT_GE(survived->revision, big.revision + 5);
  EXPECT_EQ(survived->profiles.size(), 100u);
  // Ties the name to the revision written with it. With big at 2 and the survivor at 7, the last
  // save was number 4 and the name must be "Regular 4"; a mix of two saves would not fit.
  EXPECT_EQ(survived->profiles[0].name, "Regular " + std::to_string(survived->revision - big.revision - 1));
  // Whatever the interrupted write left behind must not stop the next save.
  EXPECT_TRUE(f.service->save(*survived).has_value());
}

}  // namespace
}  // namespace cleanup::modes::store
