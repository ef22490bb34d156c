#include "apps/desktop/transcripts/transcripts.h"

#include <gtest/gtest.h>

#include "apps/desktop/account/link/account_fake.h"
#include "apps/desktop/history/history_fake.h"
#include "apps/desktop/ipc/security.h"
#include "apps/desktop/portable/no_sync_data.h"

namespace shell::transcripts {
namespace {

using Json = base::json::Value;
using account_sync::sync::RemoteError;

struct Commands {
  explicit Commands(std::shared_ptr<history::History> history)
      : portable(std::make_shared<portable::Portable>("/nonexistent/State", std::move(history),
                                                        std::make_shared<account_sync::ChangeCounter>(), nullptr)) {
    ops = operations({[this] { return portable; }, [this] { return std::shared_ptr<account::link::Account>(accounts); },
                      [this](std::string_view kind) { emitted.emplace_back(kind); }});
  }
  Answer call(const std::string& command, const Json& args = Json::object(), std::string window = "main") {
    const security::Caller caller{std::move(window),
                                  [] { return std::optional<std::string>("pellwick://localhost/index.html"); }};
    return ops.at(command)(caller, args);
  }
  // Whether the sync loop was asked for a run (and forgets the request).
  bool woke() { return portable->wake_signal().try_take(); }

  std::shared_ptr<account::link::AccountFake> accounts = std::make_shared<account::link::AccountFake>();
  std::shared_ptr<portable::Portable> portable;
  std::vector<std::string> emitted;
  Operations ops;
};

const base::Uuid kKnown = *base::Uuid::parse("6f1c1b8e-3a55-4c7e-9a7e-0d8f2b1f4c11");
Json delete_args(const base::Uuid& id) { return Json{{"id", id.to_string()}}; }
Json edit_args(const base::Uuid& parent) { return Json{{"parent", parent.to_string()}, {"text", "corrected"}}; }

TEST(TranscriptCommands, RefusalsBeforeTheHistoryIsReached) {
  auto history = std::make_shared<history::HistoryFake>();
  Commands signed_out(history);
  Commands no_history(nullptr);
  no_history.accounts->sign_in({"pz-test", "uidA1"}, 2);
  struct Row {
    Commands& commands;
    std::string command;
    Json args;
    std::string window;
    std::optional<std::string> refusal;  // none: answers null
  };
  const std::vector<Row> rows = {
      {signed_out, "transcript_status", Json::object(), "overlay", "Untrusted document."},
      {signed_out, "transcript_delete", delete_args(kKnown), "tray-menu", "Untrusted document."},
      {signed_out, "transcript_edit", edit_args(kKnown), "overlay", "Untrusted document."},
      {signed_out, "transcript_status", Json::object(), "main", std::nullopt},
      {signed_out, "transcript_delete", delete_args(kKnown), "main", "not_signed_in"},
      {signed_out, "transcript_edit", edit_args(kKnown), "main", "not_signed_in"},
      {no_history, "transcript_status", Json::object(), "main", "unavailable"},
      {no_history, "transcript_delete", delete_args(kKnown), "main", "unavailable"},
  };
  for (const auto& r : rows) {
    auto answer = r.commands.call(r.command, r.args, r.window);
    if (r.refusal) {
      EXPECT_EQ(answer.has_value() ? std::string("(an answer)") : answer.error(), *r.refusal) << r.command << " " << r.window;
    } else {
      ASSERT_TRUE(answer.has_value()) << r.command;
      EXPECT_TRUE(answer->is_null());
    }
  }
  EXPECT_TRUE(history->calls().empty());
  for (Commands* c : {&signed_out, &no_history}) {
    EXPECT_TRUE(c->emitted.empty());
    EXPECT_FALSE(c->woke());
  }
}

TEST(TranscriptCommands, StatusIsTheHistorysRecordOrNullOrItsWord) {
  auto history = std::make_shared<history::HistoryFake>();
  Commands c(history);
  c.accounts->sign_in({"pz-test", "uidA1"}, 2);
  EXPECT_TRUE(c.call("transcript_status")->is_null());  // no readable state for the account
  history->set_status("uidA1", history::Status{true, 3, 10, 2, 1'700'000'000'000, std::nullopt});
  EXPECT_EQ(*c.call("transcript_status"),
            Json::parse(R"({"joined":true,"pending":3,"copies":10,"not_synced":2,"last_success_ms":1700000000000,"error":null})"));
  history->fail_sync(history::SyncError{RemoteError::reauth_required});
  EXPECT_EQ(c.call("transcript_status").error(), "reauth_required");
  EXPECT_TRUE(c.emitted.empty());
}

TEST(TranscriptCommands, ADeleteOrEditWakesTheLoopAndSaysStatusOnlyWhenItChangedSomething) {
  auto history = std::make_shared<history::HistoryFake>();
  Commands c(history);
  c.accounts->sign_in({"pz-test", "uidA1"}, 2);
  history->add_record(kKnown);

  EXPECT_EQ(c.call("transcript_delete", delete_args(base::Uuid::v4())).error(), "invalid_response");
  EXPECT_TRUE(c.emitted.empty());
  EXPECT_FALSE(c.woke());

  auto edited = c.call("transcript_edit", edit_args(kKnown));
  ASSERT_TRUE(edited.has_value() && edited->is_string());
  auto id = base::Uuid::parse(edited->get<std::string>());
  ASSERT_TRUE(id.has_value());
  EXPECT_NE(*id, kKnown);
  EXPECT_TRUE(c.woke());

  ASSERT_TRUE(c.call("transcript_delete", delete_args(kKnown)).has_value());
  EXPECT_TRUE(c.woke());
  EXPECT_EQ(c.emitted, (std::vector<std::string>{"status", "status"}));

  history->fail_sync(history::SyncError{std::nullopt});
  EXPECT_EQ(c.call("transcript_edit", edit_args(*id)).error(), "unavailable");
  EXPECT_FALSE(c.woke());
}

}  // namespace
}  // namespace shell::transcripts
