/*
 * Runs the three microphone commands through the fixture's `call`, from command name and JSON text
 * to the answered text, with a capture service behind them. One test follows a choice through
 * list, select and switch; the other provokes refusals from the service and from the window check.
 */
#include "apps/desktop/microphones/commands/commands.h"

#include "apps/desktop/app/testing/shell_fixture.h"

namespace microphones::commands {
namespace {

using Json = base::json::Value;

class MicrophoneCommands : public shell::ShellFixture {
 protected:
  // Uses EXPECT because ASSERT works only in functions that return void; a failed call is reported
  // with its text and yields a null value.
  Json answered(std::string command, std::string args = "{}") {
    auto answer = call("main", std::move(command), std::move(args));
    EXPECT_TRUE(answer.ok) << answer.text;
    return answer.ok ? Json::parse(answer.text) : Json();
  }
};

TEST_F(MicrophoneCommands, ListSelectAndPreferBuiltIn) {
  const auto listed = answered("list_microphones");
  // Stops the test here if the list is not one device long, before the first element is read.
  ASSERT_EQ(listed["devices"].size(), 1u);
  const auto desk = listed["devices"][0]["id"].get<std::string>();
  EXPECT_EQ(answered("select_microphone", Json{{"deviceId", desk}}.dump())["selected_id"], desk);
  EXPECT_TRUE(answered("select_microphone", R"({"deviceId":null})")["selected_id"].is_null());
  EXPECT_TRUE(answered("microphone_prefer_built_in", R"({"enabled":true})")["prefer_built_in"].get<bool>());
  // A separate list request shows that the switch was kept, not merely echoed by the command that
  // set it.
  EXPECT_TRUE(answered("list_microphones")["prefer_built_in"].get<bool>());
}

TEST_F(MicrophoneCommands, RefusalsAreTheCaptureServicesOrTheWindowChecks) {
  const auto desk = answered("list_microphones")["devices"][0]["id"].get<std::string>();
  // The recording has to be running before the select: main passes the window check, so the
  // refusal can come only from the service.
  ASSERT_TRUE(app_->state->capture.start(base::Uuid::v4(), "en").has_value());
  auto during = call("main", "select_microphone", Json{{"deviceId", desk}}.dump());
  EXPECT_FALSE(during.ok);
  EXPECT_EQ(during.text, "Stop recording before changing the microphone.");
  EXPECT_TRUE(answered("list_microphones")["selected_id"].is_null());  // unchanged
  (void)app_->state->capture.stop();
  for (const auto* window : {"tray-menu", "overlay"}) {
    auto refused = call(window, "list_microphones");
    EXPECT_EQ(refused.text, shell::security::kUntrusted) << window;
  }
}

}  // namespace
}  // namespace microphones::commands
