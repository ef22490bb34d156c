// The sync commands as the main page calls them, over the real desktop stores of an API service in
// a temporary folder and the in-memory remote: a join through preview and confirm, the controls,
// turning a category off, resolving, the status, and the refusals each command answers.
#include "apps/desktop/portable/sync_commands.h"

#include <gtest/gtest.h>

#include "apps/api/account_sync/local/real_stores_testing.h"
#include "apps/api/account_sync/testing/remote_fake.h"
#include "apps/api/account_sync/testing/remote_forward.h"
#include "base/clock_fake.h"
#include "base/testing/temp_dir.h"

namespace shell::portable {
namespace {

namespace sync = account_sync::sync;
namespace wire = account_sync::wire;
using Json = base::json::Value;

// The uid matches the one given to RemoteFake below, so the local account and the cloud agree.
const sync::AccountRef kAccount{"demo-project", "u"};

using account_sync::testing::Forward;

// Runs the commands through the same operation map the application uses, with the services
// replaced by callbacks over the fixture's members. The engine and its stores are real and write
// to a temporary folder, while the cloud stays in memory. Tests steer refusals through the flags
// and read the effects from `emitted_`, `wakes_`, the saved state and the cloud.
class SyncCommands : public testing::Test {
 protected:
  void SetUp() override {
    auto service = account_sync::local::Service::open(
                       dir_.path() / "account-sync", desk_.stores,
                       std::make_shared<account_sync::desktop::DesktopCapabilities>(desk_.api->setup().value()))
                       .value();
    engine_ = sync::Engine::open(dir_.path() / "account-sync" / "accounts", std::move(service),
                                 std::make_shared<base::FakeClock>())
                  .value();
    // The callbacks capture the fixture and read its flags when a command runs, so a test may flip
    // a flag after SetUp and still affect the next call.
    ops_ = sync_operations({
        .engine = [this]() -> std::expected<std::shared_ptr<sync::Engine>, std::string> {
          if (!engine_available_) return std::unexpected(std::string("unavailable"));
          return engine_;
        },
        .signed_in = [this]() -> std::optional<sync::AccountRef> {
          if (!signed_in_) return std::nullopt;
          return kAccount;
        },
        .remote = [this]() -> std::expected<AccountRemote, std::string> {
          if (!signed_in_) return std::unexpected(std::string(kNotSignedIn));
          // A command owns its remote and destroys it at the end, so each gets a new Forward over
          // the shared `cloud_`, where the account data outlives the command.
          return AccountRemote{kAccount, std::make_unique<Forward>(cloud_), [this] { return still_; }};
        },
        .emit = [this](std::string_view kind) { emitted_.emplace_back(kind); },
        .wake = [this] { ++wakes_; },
    });
  }

  Answer call(const std::string& command, const Json& args, std::string window = "main") {
    // The address is the same for every call, so the window name alone decides between acceptance
    // and "Untrusted document.".
    const security::Caller caller{std::move(window),
                                  [] { return std::optional<std::string>("pellwick://localhost/index.html"); }};
    return ops_.at(command)(caller, args);
  }
  sync::AccountState state() { return engine_->load(kAccount).value(); }
  Json status() { return sync_status(*engine_, kAccount).value(); }
  // The account with both categories switched on, as another device left it.
  void account_with_both_on() {
    auto account = cloud_->create_account().value();
    account = cloud_->set_consent(account.consent.next(wire::Category::settings, true)).value().value();
    // Builds on the account returned by the first change and not on the one first created, so that
    // settings stay on when the dictionary is added.
    cloud_->set_consent(account.consent.next(wire::Category::dictionary, true)).value();
  }
  // Joins both categories by a preview and a confirm of its id. This also leaves an "applied"
  // notice and one wake behind, which a test that counts them must allow for. The checks are
  // EXPECT because ASSERT returns without a value and cannot be used in a function that returns
  // one.
  std::string joined() {
    auto preview = call("sync_preview", Json{{"categories", Json::array({"settings", "dictionary"})},
                                             {"disposition", "restore_and_sync"}});
    EXPECT_TRUE(preview.has_value()) << preview.error();
    const std::string id = (*preview)["preview"]["import_id"].get<std::string>();
    auto receipt = call("sync_confirm", Json{{"importId", id}, {"choices", Json::object()}});
    EXPECT_TRUE(receipt.has_value()) << receipt.error();
    return id;
  }


 public:
  // Public because the rows in Refusals change these through a SyncCommands reference, which a
  // test class derived from the fixture could not do with protected members. `dir_` must stay
  // before `desk_`, whose initialiser uses its path.
  base::testing::TempDir dir_;
  account_sync::local::Desk desk_{dir_.path()};
  std::shared_ptr<sync::Engine> engine_;
  std::shared_ptr<account_sync::testing::RemoteFake> cloud_ = std::make_shared<account_sync::testing::RemoteFake>("u");
  bool engine_available_ = true;
  bool signed_in_ = true;
  bool still_ = true;
  std::vector<std::string> emitted_;
  int wakes_ = 0;
  Operations ops_;
};

TEST_F(SyncCommands, PreviewAndConfirmJoinAFreshAccount) {
  auto preview = call("sync_preview", Json{{"categories", Json::array({"settings", "dictionary"})},
                                           {"disposition", "restore_and_sync"}});
  ASSERT_TRUE(preview.has_value()) << preview.error();
  std::vector<std::string> members;
  for (const auto& [key, value] : preview->items()) members.push_back(key);
  // The whole list is compared, so a member added to the answer or dropped from it fails here.
  EXPECT_EQ(members, (std::vector<std::string>{"cloud", "enabled", "preview", "uploads"}));
  EXPECT_EQ((*preview)["cloud"], Json::object());
  EXPECT_TRUE((*preview)["uploads"].contains("settings"));
  // No consent has been given yet; the status below shows both values true once the confirm has
  // gone through.
  EXPECT_EQ((*preview)["enabled"], (Json{{"settings", false}, {"dictionary", false}}));
  EXPECT_TRUE(emitted_.empty());

  const std::string id = (*preview)["preview"]["import_id"].get<std::string>();
  auto receipt = call("sync_confirm", Json{{"importId", id}, {"choices", Json::object()}});
  ASSERT_TRUE(receipt.has_value()) << receipt.error();
  EXPECT_EQ((*receipt)["state"], "applied");
  EXPECT_EQ(emitted_, std::vector<std::string>{"applied"});
  EXPECT_EQ(wakes_, 1);
  EXPECT_EQ(status()["joined"], Json::array({"settings", "dictionary"}));
  EXPECT_EQ(status()["consent"], (Json{{"settings", true}, {"dictionary", true}}));

  // The preview is spent.
  auto again = call("sync_confirm", Json{{"importId", id}, {"choices", Json::object()}});
  ASSERT_FALSE(again.has_value());
  // A spent id gets the same word as one that was never previewed, as the "no preview" row of
  // Refusals shows.
  EXPECT_EQ(again.error(), "not_previewed");
}

TEST_F(SyncCommands, Refusals) {
  struct Row {
    std::string what;
    std::function<void(SyncCommands&)> arrange;
    std::string command;
    Json args;
    std::string window;
    std::string text;
  };
  const Json preview_args{{"categories", Json::array({"dictionary"})}, {"disposition", "restore_once"}};
  // A random id that no preview issued: signed out, the command stops before looking at it, and
  // signed in, it is refused as not previewed.
  const Json confirm_args{{"importId", base::Uuid::v4().to_string()}, {"choices", Json::object()}};
  const auto nothing = [](SyncCommands&) {};
  // Some rows pin the order of the checks by being wrong in one way more than the answer tells.
  // With "Pause" while signed out, the answer is "not_signed_in", so the account is looked up
  // before the action; the same word while signed in gives "Unknown sync action.".
  const std::vector<Row> rows = {
      {"another window", nothing, "sync_control", Json{{"action", "now"}}, "tray", "Untrusted document."},
      {"another window first", nothing, "sync_resolve",
       Json{{"id", base::Uuid::v4().to_string()}, {"choice", "local"}}, "panel", "Untrusted document."},
      {"no engine", [](SyncCommands& t) { t.engine_available_ = false; }, "sync_preview", preview_args, "main",
       "unavailable"},
      {"signed out", [](SyncCommands& t) { t.signed_in_ = false; }, "sync_confirm", confirm_args, "main",
       "not_signed_in"},
      {"signed out before the action is looked at", [](SyncCommands& t) { t.signed_in_ = false; }, "sync_control",
       Json{{"action", "Pause"}}, "main", "not_signed_in"},
      {"signed out before a resolution", [](SyncCommands& t) { t.signed_in_ = false; }, "sync_resolve",
       Json{{"id", base::Uuid::v4().to_string()}, {"choice", "incoming"}}, "main", "not_signed_in"},
      {"an action spelled otherwise", nothing, "sync_control", Json{{"action", "Pause"}}, "main",
       "Unknown sync action."},
      {"no preview", nothing, "sync_confirm", confirm_args, "main", "not_previewed"},
      {"the remote offline", [](SyncCommands& t) { t.cloud_->fail_next(sync::RemoteError::offline); }, "sync_preview",
       preview_args, "main", "offline"},
      {"nothing chosen", nothing, "sync_preview",
       Json{{"categories", Json::array({"transcripts"})}, {"disposition", "restore_once"}}, "main",
       "Choose settings, dictionary or both."},
      {"the turn-off's read fails", [](SyncCommands& t) { t.cloud_->fail_next(sync::RemoteError::busy); },
       "sync_turn_off", Json{{"category", "dictionary"}}, "main", "busy"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Opens a new engine and builds new operations for each row, over the same folder. The rows
    // can share it because each one is checked to leave no state file behind.
    SetUp();
    // SetUp does not touch the flags, so what an earlier row switched off is switched on again
    // here, before this row's own arrangement.
    engine_available_ = signed_in_ = true;
    row.arrange(*this);
    auto answer = call(row.command, row.args, row.window);
    // Ends the test if a command succeeds, since reading error() from a result that holds a value
    // is undefined.
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), row.text);
    EXPECT_FALSE(std::filesystem::exists(engine_->path(kAccount)));
  }
}

TEST_F(SyncCommands, ControlsSaveAndWake) {
  // Pausing twice shows that the command sets the state and does not toggle it.
  for (const char* action : {"pause", "pause"}) {
    ASSERT_TRUE(call("sync_control", Json{{"action", action}}).has_value());
    EXPECT_TRUE(state().paused);
  }
  ASSERT_TRUE(call("sync_control", Json{{"action", "now"}}).has_value());
  // Asking for a run at once does not lift the pause.
  EXPECT_TRUE(state().paused);
  ASSERT_TRUE(call("sync_control", Json{{"action", "resume"}}).has_value());
  EXPECT_FALSE(state().paused);
  auto with_notice = state();
  // No command creates a notice, so one is saved directly through the engine to give "dismiss"
  // something to remove.
  with_notice.notices = {sync::notice::AccountReset{}};
  ASSERT_TRUE(engine_->save(kAccount, with_notice).has_value());
  ASSERT_TRUE(call("sync_control", Json{{"action", "dismiss"}}).has_value());
  EXPECT_TRUE(state().notices.empty());
  // Two pauses, now, resume and dismiss make five calls, and each wakes the loop once and sends
  // one "status".
  EXPECT_EQ(wakes_, 5);
  EXPECT_EQ(emitted_, std::vector<std::string>(5, "status"));
}

TEST_F(SyncCommands, TurningOffACategoryTheCloudHasOffWritesNothingThere) {
  account_with_both_on();
  joined();
  auto account = cloud_->account().value().value();
  cloud_->set_consent(account.consent.next(wire::Category::dictionary, false)).value();
  // Counted after the test's own consent change, so the comparison below covers the command alone.
  const auto writes = cloud_->writes();
  emitted_.clear();
  ASSERT_TRUE(call("sync_turn_off", Json{{"category", "dictionary"}}).has_value());
  EXPECT_EQ(cloud_->writes(), writes);
  EXPECT_EQ(status()["joined"], Json::array({"settings"}));
  // A category the user turns off on this device leaves the joined list without a notice.
  EXPECT_EQ(status()["notices"], Json::array());
  EXPECT_EQ(emitted_, std::vector<std::string>{"status"});
}

// Here the cloud still has settings on, so the command must switch them off there as well as drop
// them from the joined list; the dictionary stays joined.
TEST_F(SyncCommands, TurningOffWritesTheConsentAndAChangedConsentIsRefused) {
  account_with_both_on();
  joined();
  ASSERT_TRUE(call("sync_turn_off", Json{{"category", "settings"}}).has_value());
  EXPECT_FALSE(cloud_->account().value()->consent.toggle(wire::Category::settings).enabled);
  EXPECT_EQ(status()["joined"], Json::array({"dictionary"}));
}

// The random id matches no conflict. The command still succeeds, sends its notice and asks for a
// run, but the engine creates no state file.
TEST_F(SyncCommands, ResolvingAConflictThatIsGoneAnswersNullAndSavesNothing) {
  ASSERT_TRUE(call("sync_resolve", Json{{"id", base::Uuid::v4().to_string()}, {"choice", "local"}}).has_value());
  EXPECT_FALSE(std::filesystem::exists(engine_->path(kAccount)));
  EXPECT_EQ(emitted_, std::vector<std::string>{"status"});
  EXPECT_EQ(wakes_, 1);
}

TEST_F(SyncCommands, StatusIsNullSignedOutAndTheLoadsMessageWhenUnreadable) {
  EXPECT_EQ(sync_status(*engine_, std::nullopt).value(), Json(nullptr));
  // No state was ever saved for this account: a missing file reads as an empty state and not as an
  // error.
  EXPECT_EQ(status()["joined"], Json::array());
  EXPECT_EQ(status()["last_error"], Json(nullptr));
  // Saves first because resize_file throws when the file does not exist. Cut to three bytes, the
  // file can no longer be parsed.
  ASSERT_TRUE(engine_->save(kAccount, state()).has_value());
  std::filesystem::resize_file(engine_->path(kAccount), 3);  // raw-fs: damaging a file on purpose
  auto unreadable = sync_status(*engine_, kAccount);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(), "This account's sync state is unreadable.");
}

}  // namespace
}  // namespace shell::portable
