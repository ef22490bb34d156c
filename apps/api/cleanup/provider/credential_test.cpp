/*
 * Checks how a key becomes a request header, how keys are looked up, and what the built-in model
 * table holds. Keys come from literals or from a map behind the lookup function, so the process's
 * own environment plays no part.
 */
#include "apps/api/cleanup/provider/credential.h"

#include <map>

#include <gtest/gtest.h>

#include "apps/api/cleanup/provider/builtin.h"

namespace cleanup::provider {
namespace {

using transcription::ProviderId;

TEST(TextCredential, HeaderFromKey) {
  struct Case {
    ProviderId provider;
    std::optional<std::string_view> key;
    std::optional<std::string> name;  // none: no header
    std::string value;
  };
  const Case cases[] = {
      {ProviderId::openai, "  sk-abc  ", "authorization", "Bearer sk-abc"},
      {ProviderId::grok, "a b", "authorization", "Bearer a b"},  // an inner space is kept
      {ProviderId::openrouter, "k", "authorization", "Bearer k"},
      {ProviderId::gemini, "\tg-key\n", "x-goog-api-key", "g-key"},
      {ProviderId::openai, std::nullopt, std::nullopt, ""},
      {ProviderId::openai, "   ", std::nullopt, ""},
      {ProviderId::openai, "a\tb", std::nullopt, ""},
      {ProviderId::gemini, "k\x7f", std::nullopt, ""},
      {ProviderId::openai, "cl\xc3\xa9", std::nullopt, ""},
      {ProviderId::local, "anything", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto header = credential(c.provider, c.key);
    // Ends the test at a mismatch, because the lines below dereference both the header and the
    // expected name.
    ASSERT_EQ(header.has_value(), c.name.has_value()) << (c.key ? *c.key : "<none>");
    // A case that expects no header has nothing more to compare.
    if (!header) continue;
    EXPECT_EQ(header->name, *c.name);
    EXPECT_EQ(header->value, c.value);
    EXPECT_TRUE(header->sensitive);
  }
}

TEST(TextCredential, ReadsTheProvidersKeyAnewAndNeverForLocal) {
  std::map<std::string, std::string> env{{"XAI_API_KEY", "x-key"}};
  desktop_settings::credentials::EnvironmentCredentials keys([&env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
  // The lookup for grok uses the name XAI_API_KEY, the only entry in the map; openai therefore
  // finds nothing.
  EXPECT_EQ(current_credential(keys, ProviderId::grok), "x-key");
  EXPECT_FALSE(current_credential(keys, ProviderId::openai));
  EXPECT_FALSE(current_credential(keys, ProviderId::local));
  EXPECT_TRUE(configured(keys, ProviderId::grok));
  // The same `keys` object has to notice the removal: a key remembered from the calls above would
  // leave grok configured.
  env.erase("XAI_API_KEY");
  EXPECT_FALSE(configured(keys, ProviderId::grok));
}

TEST(BuiltinTextModels, ExactIdsAndReasoning) {
  EXPECT_TRUE(builtin({ProviderId::openai, "gpt-4.1-mini"}));
  EXPECT_FALSE(builtin({ProviderId::openai, "GPT-4.1-MINI"}));
  // The id exists in the table, but under openai; provider and id must match in the same row.
  EXPECT_FALSE(builtin({ProviderId::openrouter, "gpt-4.1-mini"}));
  // Local models are accepted elsewhere and have no row here.
  EXPECT_FALSE(builtin({ProviderId::local, "qwen3-4b-instruct-2507-q4"}));
  EXPECT_EQ(builtin_models().size(), 10u);
  auto gemini = find_builtin({ProviderId::gemini, "gemini-3.8-flash"});
  ASSERT_TRUE(gemini);
  EXPECT_EQ(gemini->fast, Reasoning::low);
  EXPECT_EQ(effort(Reasoning::off), "none");
  EXPECT_EQ(effort(Reasoning::high), "high");
  // An empty result, which differs from the word "none" that `off` gives.
  EXPECT_FALSE(effort(Reasoning::provider_default));
}

}  // namespace
}  // namespace cleanup::provider
