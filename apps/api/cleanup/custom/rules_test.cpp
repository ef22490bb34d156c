/*
 * Pins the spelling rules for ids and the order of the list rules, using tables of cases. Each
 * list case breaks a chosen rule, and where it breaks a later one too, the expected message shows
 * which is tested first. Messages are compared in full, so a change of wording in the rules must
 * be made here as well.
 */
#include "apps/api/cleanup/custom/rules.h"

#include <gtest/gtest.h>

namespace cleanup::custom {
namespace {

using transcription::ProviderId;

TEST(CustomModelId, FormPerProvider) {
  struct Case {
    ProviderId provider;
    std::string id;
    bool ok;
  };
  // The slash cases fail at different places: "/a/b" at its first character, "a//b" at the empty
  // middle part and "a/b/" at its last character. The pair of 128 and 129 bytes sits on either
  // side of the length limit.
  const Case cases[] = {
      {ProviderId::openai, "gpt-4.1-mini", true},
      {ProviderId::openrouter, "anthropic/claude-haiku-4.5", true},
      {ProviderId::openrouter, "~publisher/model", true},
      {ProviderId::openrouter, "a/b/c:free", true},
      {ProviderId::openrouter, "no-slash", false},
      {ProviderId::openrouter, "a//b", false},
      {ProviderId::openrouter, "a/b/", false},
      {ProviderId::openrouter, "/a/b", false},
      {ProviderId::gemini, "a/b", false},
      {ProviderId::gemini, "~a", false},
      {ProviderId::grok, "grok..4", false},
      {ProviderId::openrouter, "a/b..c", false},
      {ProviderId::grok, "", false},
      {ProviderId::grok, std::string(128, 'g'), true},
      {ProviderId::grok, std::string(129, 'g'), false},
      {ProviderId::openai, "-leading", false},
      {ProviderId::openai, "with space", false},
  };
  for (const auto& c : cases) EXPECT_EQ(well_formed(c.provider, c.id), c.ok) << c.id;
}

// Leaves both host lists empty, so a case starts with no host rule in play and adds only what it
// wants to break.
CustomModel entry(ProviderId provider, std::string model) {
  CustomModel m;
  m.provider = provider;
  m.model = std::move(model);
  return m;
}

// Gives host-0, host-1 and so on, all well-formed tags, so a list of them can break only the limit
// on their number.
std::vector<std::string> names(std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back("host-" + std::to_string(i));
  return out;
}

TEST(CustomModelList, FirstBrokenRuleIsTheAnswer) {
  auto openrouter = entry(ProviderId::openrouter, "pub/model");
  auto twenty = openrouter;
  twenty.only_hosts = names(20);
  // Twenty generated tags and one more make 21. Each tag is well formed, so the count alone causes
  // the refusal.
  auto twenty_one = openrouter;
  twenty_one.only_hosts = names(20);
  twenty_one.ignore_hosts = {};
  twenty_one.only_hosts.push_back("one-more");
  // Breaks two rules at once, since Gemini models take no hosts either. The answer must be the one
  // about both lists, which is tested first.
  auto both = entry(ProviderId::gemini, "g-model");
  both.only_hosts = {"a"};
  both.ignore_hosts = {"b"};
  auto gemini_hosts = entry(ProviderId::gemini, "g-model");
  gemini_hosts.ignore_hosts = {"a"};
  // One host is well within the limit, so the refusal comes from the tag's spelling; it shares its
  // message with the count rule.
  auto bad_host = openrouter;
  bad_host.ignore_hosts = {"has space"};
  auto dotted_host = openrouter;
  dotted_host.only_hosts = {"a..b"};

  struct Case {
    const char* label;
    std::vector<CustomModel> list;
    std::string message;  // empty: accepted
  };
  std::vector<CustomModel> fifty, fifty_one;
  // The ids m0 to m49 differ, so the duplicate rule stays out of the way at the limit.
  for (int i = 0; i < 50; ++i) fifty.push_back(entry(ProviderId::openai, "m" + std::to_string(i)));
  fifty_one = fifty;
  // This entry would break the local rule, but the size is tested before the entries are looked
  // at, so the answer is about the limit.
  fifty_one.push_back(entry(ProviderId::local, "not examined"));
  const Case cases[] = {
      {"fifty", fifty, ""},
      {"fifty-one", fifty_one, "At most 50 custom text models are supported."},
      {"local", {entry(ProviderId::local, "qwen3-4b-instruct-2507-q4")},
       "Local text models are downloaded in Text processing, not added by ID."},
      {"openrouter form", {entry(ProviderId::openrouter, "model")},
       "Enter the OpenRouter model ID as publisher/model, for example mistralai/mistral-medium-3-5."},
      {"other form", {entry(ProviderId::gemini, "a/b")},
       "Enter the model ID exactly as the provider's API names it, using letters, digits, '.', '_', ':' and '-'."},
      {"built-in", {entry(ProviderId::grok, "grok-4.3")}, "That model is already in Pellwick Ziduvid's list."},
      {"repeated", {entry(ProviderId::openai, "m"), entry(ProviderId::gemini, "m"), entry(ProviderId::openai, "m")},
       "That custom model is already added."},
      {"twenty hosts", {twenty}, ""},
      {"twenty-one hosts", {twenty_one}, "Choose at most 20 hosts, named as OpenRouter's endpoint list spells them."},
      {"both lists", {both}, "Choose the hosts to use or the hosts to avoid, not both."},
      {"hosts off OpenRouter", {gemini_hosts}, "Only OpenRouter models are served by several hosts."},
      {"host with space", {bad_host}, "Choose at most 20 hosts, named as OpenRouter's endpoint list spells them."},
      {"host with dots", {dotted_host}, "Choose at most 20 hosts, named as OpenRouter's endpoint list spells them."},
  };
  for (const auto& c : cases) {
    auto result = check(c.list);
    if (c.message.empty()) {
      EXPECT_TRUE(result.has_value()) << c.label;
      continue;
    }
    ASSERT_FALSE(result.has_value()) << c.label;
    // Compares the whole error, so the code and the refusal to retry are fixed along with the
    // text.
    EXPECT_EQ(result.error(), transcription::failure(transcription::ErrorCode::invalid_request, c.message,
                                                     transcription::Retry::no))
        << c.label;
  }
}

}  // namespace
}  // namespace cleanup::custom
