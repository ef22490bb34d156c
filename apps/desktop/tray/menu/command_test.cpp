/*
 * Checks the grammar of the menu ids by parsing literal ids and inspecting the command that comes
 * back. Accepted ids are dereferenced directly, so they must parse; rejected ones are tested for
 * an empty result.
 */
#include "apps/desktop/tray/menu/command.h"

#include <gtest/gtest.h>

namespace shell::tray::command {
namespace {

using transcription::ProviderId;

TEST(TrayCommandIds, PlainIdsMatchWhole) {
  EXPECT_TRUE(std::holds_alternative<Dictate>(*parse("dictate")));
  EXPECT_TRUE(std::holds_alternative<CopyRaw>(*parse("copy-raw")));
  EXPECT_TRUE(std::holds_alternative<Open>(*parse("open")));
  EXPECT_TRUE(std::holds_alternative<Quit>(*parse("quit")));
  // Matching neither trims nor folds case, and a known id followed by more text is not accepted.
  for (std::string_view ignored : {"", "Dictate", "dictate ", "nothing", "quit-now"})
    EXPECT_FALSE(parse(ignored).has_value()) << ignored;
}

TEST(TrayCommandIds, PrefixedIdsKeepTheirRest) {
  EXPECT_EQ(std::get<Microphone>(*parse("mic:")).device, std::nullopt);
  // Only the first colon splits, so a device id keeps its own.
  EXPECT_EQ(std::get<Microphone>(*parse("mic:usb:1")).device, "usb:1");
  // An empty preset still parses; judging it is left to whoever carries out the command.
  EXPECT_EQ(std::get<Language>(*parse("lang:")).preset, "");
  EXPECT_EQ(std::get<Language>(*parse("lang:he")).preset, "he");
  EXPECT_EQ(std::get<KeySet>(*parse("key-set:openai")).provider, "openai");
  // Taken as written here; which providers may reach the keychain is the key store's rule.
  EXPECT_EQ(std::get<KeyClear>(*parse("key-clear:google-session")).provider, "google-session");
  EXPECT_EQ(std::get<Settings>(*parse("settings:engine")).section, "engine");
  EXPECT_EQ(std::get<ActivateMode>(*parse("mode:email")).id, "email");
  // Unlike the language, a mode needs a non-empty id.
  EXPECT_FALSE(parse("mode:").has_value());
}

TEST(TrayCommandIds, ModelNeedsAKnownProviderAndASecondColon) {
  EXPECT_EQ(std::get<Model>(*parse("model:local:a:b")).selection,
            (transcription::ModelSelection{ProviderId::local, "a:b"}));
  EXPECT_EQ(std::get<Model>(*parse("model:openai:whisper-1")).selection,
            (transcription::ModelSelection{ProviderId::openai, "whisper-1"}));
  // The second colon is required, but the model name after it may be empty.
  EXPECT_EQ(std::get<Model>(*parse("model:grok:")).selection, (transcription::ModelSelection{ProviderId::grok, ""}));
  // The first two lack a second colon; the others have one but name a provider that is not in the
  // table, the last because of its capitals.
  for (std::string_view ignored : {"model:openai", "model:", "model:azure:x", "model:OpenAI:x"})
    EXPECT_FALSE(parse(ignored).has_value()) << ignored;
}

TEST(TrayCommandIds, TogglesNameOneOfFourSwitches) {
  EXPECT_EQ(std::get<Toggle>(*parse("toggle:overlay")).which, Switch::overlay);
  EXPECT_EQ(std::get<Toggle>(*parse("toggle:sounds")).which, Switch::sounds);
  EXPECT_EQ(std::get<Toggle>(*parse("toggle:duck")).which, Switch::duck);
  EXPECT_EQ(std::get<Toggle>(*parse("toggle:startup")).which, Switch::startup);
  EXPECT_FALSE(parse("toggle:").has_value());
  EXPECT_FALSE(parse("toggle:wifi").has_value());
  // An unknown prefix is refused whatever follows it.
  EXPECT_FALSE(parse("unknown:thing").has_value());
}

}  // namespace
}  // namespace shell::tray::command
