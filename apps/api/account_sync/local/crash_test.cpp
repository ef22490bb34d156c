// The commit against the real desktop stores, cut short in a forked child: killed at each step, or
// with its writes refused by a file-size limit. Whatever happens, the next opening finds the
// settings and the dictionary wholly as before or wholly as after, with the revision to match.
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "apps/api/account_sync/local/real_stores_testing.h"
#include "apps/api/account_sync/local/service.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace account_sync::local {
namespace {

enum class Point : std::uint8_t { journal, settings, dictionary, state, journal_removed };

void limit_writes(bool on) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = on ? 0 : limit.rlim_max;
  setrlimit(RLIMIT_FSIZE, &limit);
}

// The real stores, with the settings and the dictionary written as two calls so that a test can
// stop between them. The order is the desktop stores' own: settings first.
class Stepped : public portable::Stores {
 public:
  Stepped(std::shared_ptr<portable::Stores> inner, std::function<void(Point, bool)> at)
      : inner_(std::move(inner)), at_(std::move(at)) {}
  std::expected<portable::Local, transcription::ApiError> load() override { return inner_->load(); }
  std::expected<void, transcription::ApiError> store(const portable::Local& before,
                                                     const portable::Local& after) override {
    auto middle = before;
    middle.settings = after.settings;
    at_(Point::settings, false);
    auto first = inner_->store(before, middle);
    at_(Point::settings, true);
    if (!first) return first;
    at_(Point::dictionary, false);
    auto second = inner_->store(middle, after);
    at_(Point::dictionary, true);
    return second;
  }

 private:
  std::shared_ptr<portable::Stores> inner_;
  std::function<void(Point, bool)> at_;
};

struct Sides {
  portable::Local before;
  portable::Local after;
  std::uint64_t revision = 0;
};

// Writes the first state and the change the child will commit: a setting and a dictionary entry.
Sides prepare(const std::filesystem::path& root) {
  Desk desk(root);
  auto service = Service::open(root / "account-sync", desk.stores, nullptr).value();
  // The first refresh writes the state and gives the dictionary its identities.
  EXPECT_TRUE(service->projection().has_value());
  Sides sides;
  sides.before = desk.stores->load().value();
  sides.revision = service->read_state().value().local_revision;
  sides.after = sides.before;
  sides.after.settings.ui_language = transcription::TextLanguage::he;
  sides.after.vocabulary.hints.push_back({base::Uuid::v4(), "Zed", true});
  return sides;
}

// Runs the commit in a child; `at` may kill it or limit its writes at each point.
int commit_in_child(const std::filesystem::path& root, const Sides& sides,
                    const std::function<void(Point, bool)>& at) {
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // a refused write fails with EFBIG instead of ending the child
    Desk desk(root);
    auto stepped = std::make_shared<Stepped>(desk.stores, at);
    auto service = Service::open(root / "account-sync", stepped, nullptr, [&](Service::Step step) {
                     if (step == Service::Step::stores_written) at(Point::state, false);
                     if (step == Service::Step::state_written) at(Point::state, true);
                     if (step == Service::Step::journal_removed) at(Point::journal_removed, true);
                   }).value();
    auto held = service->lock();
    State state = service->read_state().value();
    const auto key = base::Uuid::v4();
    at(Point::journal, false);
    auto result = service->commit(
        *held, state,
        Change{.key = key,
               .before = Image{sides.before, state.theme, state.shadow, state.origins},
               .after = Image{sides.after, state.theme, state.shadow, state.origins},
               .snapshot = std::nullopt,
               .receipt = receipt::Applied{.import_id = key, .local_revision = state.local_revision + 1,
                                           .rollback_snapshot_id = key, .outcomes = {}, .theme = std::nullopt}});
    limit_writes(false);
    _exit(result.has_value() ? 0 : result.error().code == transcription::ErrorCode::storage_failed ? 3 : 4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// Reopens as the next start would and tells which side the stores and the state are on.
std::string settled(const std::filesystem::path& root, const Sides& sides) {
  Desk desk(root);
  auto service = Service::open(root / "account-sync", desk.stores, nullptr);
  if (!service) return "recovery failed: " + service.error().message;
  if (std::filesystem::exists((*service)->journal_path())) return "journal left";
  auto now = desk.stores->load().value();
  const auto revision = (*service)->read_state().value().local_revision;
  if (now == sides.before && revision == sides.revision) return "before";
  if (now == sides.after && revision == sides.revision + 1) return "after";
  return "mixed at revision " + std::to_string(revision);
}

TEST(LocalCommitCrash, KilledAtEachStepLeavesTheStoresWhollyBeforeOrAfter) {
  struct Case {
    Point point;
    bool after_it;  // killed once the step is done (otherwise just before it)
    const char* expected;
  };
  const Case cases[] = {
      {Point::settings, false, "before"},        // after the journal
      {Point::settings, true, "before"},         // after the settings write
      {Point::dictionary, true, "before"},       // after the dictionary write
      {Point::state, true, "after"},             // after the state write
      {Point::journal_removed, true, "after"},   // after the journal's removal
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.point) * 2 + c.after_it);
    base::testing::TempDir root;
    const auto sides = prepare(root.path());
    const int status = commit_in_child(root.path(), sides, [&](Point point, bool after_it) {
      if (point == c.point && after_it == c.after_it) kill(getpid(), SIGKILL);
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(settled(root.path(), sides), c.expected);
  }
}

TEST(LocalCommitCrash, RefusedWritesFailTheCommitWithTheStoresAsBefore) {
  struct Case {
    const char* what;
    Point point;
    // The limit stays for the undo too, so the undo fails and the journal must stay behind.
    bool undo_refused;
    bool journal_left;
  };
  const Case cases[] = {
      {"journal", Point::journal, false, false},
      {"settings", Point::settings, false, false},
      {"dictionary", Point::dictionary, false, false},
      {"state", Point::state, false, false},
      {"dictionary, undo refused too", Point::dictionary, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    base::testing::TempDir root;
    const auto sides = prepare(root.path());
    bool limited = false;
    bool refused = false;
    const int status = commit_in_child(root.path(), sides, [&](Point point, bool after_it) {
      if (point == c.point && !after_it && !refused) {
        refused = true;
        limit_writes(true);
        limited = true;
      } else if (limited && !c.undo_refused && (after_it || point != Point::state)) {
        // Lifted once the refused write is over, so the undo can run.
        limit_writes(false);
        limited = false;
      }
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(std::filesystem::exists(root.path() / "account-sync" / "journal.json"), c.journal_left);
    EXPECT_EQ(settled(root.path(), sides), "before");
  }
}

}  // namespace
}  // namespace account_sync::local
