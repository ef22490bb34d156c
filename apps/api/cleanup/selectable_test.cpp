/*
 * Checks the list of selectable models and the two selection checks against a real custom-model
 * store in a temporary directory. Keys come from a map that a test can change between calls, which
 * shows that key state is read at each call.
 */
#include "apps/api/cleanup/selectable.h"

#include <map>

#include <gtest/gtest.h>

#include "base/clock_fake.h"
#include "base/json/codec.h"
#include "base/testing/temp_dir.h"

namespace cleanup::provider {
namespace {

using transcription::ModelSelection;
using transcription::ProviderId;

// Members are built in this order and destroyed in reverse: the store needs `dir`, and `models`
// needs both the store and `env`.
struct Fixture {
  base::testing::TempDir dir;
  std::map<std::string, std::string> env;
  std::shared_ptr<custom::CustomModels> store = custom::CustomModels::open(
      {dir / "text-models.json", std::string(custom::kOpenRouterBase), std::make_shared<base::FakeClock>()});
  // The lookup captures `this` to reach `env`, so a fixture must stay where it was built; a copy
  // or move would leave it pointing at the old one.
  Selectable models{store, std::make_shared<desktop_settings::credentials::EnvironmentCredentials>(
                               [this](const char* name) -> std::optional<std::string> {
                                 auto it = env.find(name);
                                 if (it == env.end()) return std::nullopt;
                                 return it->second;
                               })};

  // Stores one custom model with different fast and balanced settings, so that a mix-up of the two
  // would show. A failed assertion here leaves only this helper, not the test that called it.
  void add_custom() {
    custom::CustomModel m;
    m.provider = ProviderId::openrouter;
    m.model = "pub/model";
    m.fast = custom::Reasoning::low;
    m.balanced = custom::Reasoning::high;
    ASSERT_TRUE(store->save({m}).has_value());
  }
};

TEST(SelectableTextModels, BuiltInsThenCustomWithKeysReadPerEntry) {
  Fixture f;
  f.add_custom();
  auto none = f.models.discovery();
  // Ten built-ins and the one custom model; without keys, they are listed all the same.
  ASSERT_EQ(none.size(), 11u);
  for (const auto& choice : none) EXPECT_FALSE(choice.configured) << choice.selection.model;
  EXPECT_EQ(none[0].selection, (ModelSelection{ProviderId::openai, "gpt-4.1-mini"}));
  // The five direct models take positions 0 to 4, so the first OpenRouter one is at 5.
  EXPECT_EQ(none[5].selection, (ModelSelection{ProviderId::openrouter, "anthropic/claude-haiku-4.5"}));
  // A built-in carries no "custom" member in its JSON, unlike the custom model at position 10.
  EXPECT_EQ(base::json::to_text(none[0]),
            R"({"selection":{"provider":"openai","model":"gpt-4.1-mini"},"configured":false,"execution_location":"cloud"})");
  EXPECT_EQ(base::json::to_text(none[10]),
            R"({"selection":{"provider":"openrouter","model":"pub/model"},"configured":false,)"
            R"("execution_location":"cloud","custom":{"fast":"low","balanced":"high"}})");

  f.env["OPENROUTER_API_KEY"] = "or-key";
  f.env["GEMINI_API_KEY"] = "   ";  // blank: no usable key
  // The list has to be asked for again: `none` is a copy that keeps the earlier key state.
  auto some = f.models.discovery();
  // One key marks every model of its provider, the custom one included, and no other.
  for (const auto& choice : some)
    EXPECT_EQ(choice.configured, choice.selection.provider == ProviderId::openrouter) << choice.selection.model;
}

TEST(SelectableTextModels, ValidateAndAssignable) {
  Fixture f;
  f.add_custom();
  struct Case {
    ModelSelection selection;
    bool valid;
    bool assignable;
  };
  // Assignable is the wider check: no case is valid without being assignable. The grok case has
  // the same id as the stored model, and shows that the publisher/model form does not help another
  // provider.
  const Case cases[] = {
      {{ProviderId::openai, "gpt-4.1-mini"}, true, true},
      {{ProviderId::openai, "GPT-4.1-MINI"}, false, true},  // not a built-in, but a possible custom id
      {{ProviderId::openrouter, "pub/model"}, true, true},
      {{ProviderId::grok, "pub/model"}, false, false},
      {{ProviderId::openrouter, "other/unstored"}, false, true},
      {{ProviderId::openrouter, "unstored"}, false, false},
      {{ProviderId::local, "qwen3-4b-instruct-2507-q4"}, true, true},
      {{ProviderId::local, "mistral-7b-instruct-v0-3-q4"}, true, true},
      {{ProviderId::local, "llama"}, false, false},
      {{ProviderId::gemini, ""}, false, false},
  };
  for (const auto& c : cases) {
    auto valid = f.models.validate(c.selection);
    auto assignable = f.models.assignable(c.selection);
    EXPECT_EQ(valid.has_value(), c.valid) << c.selection.model;
    EXPECT_EQ(assignable.has_value(), c.assignable) << c.selection.model;
    // A refusal from either check must be the same error, so callers need not tell them apart.
    if (!valid) { EXPECT_EQ(valid.error(), unsupported_model()); }
    if (!assignable) { EXPECT_EQ(assignable.error(), unsupported_model()); }
  }
}

}  // namespace
}  // namespace cleanup::provider
