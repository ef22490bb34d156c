/*
 * Pins the generated style text byte for byte, since a changed character changes what the model is
 * told. The helpers split a text into lines and list every combination of preferences; the cases
 * check the default, the rules between preferences and, through a golden file, the full set of
 * texts.
 */
#include "apps/api/cleanup/modes/style/formatting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "apps/api/cleanup/modes/builtin.h"
#include "base/fs/read.h"

namespace cleanup::modes::style {
namespace {

// Gives one piece more than there are line feeds, so a stray feed at the end would show up as an
// eighth, empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

// Every combination of the six preferences, rewrite varying slowest.
std::vector<Formatting> all_combinations() {
  // 3 rewrites x 2 layouts x 16 flag sets make 96. A set bit switches its preference off: 8 lists,
  // 4 fillers, 2 corrections, 1 punctuation. Flags 5 thus turns off fillers and punctuation. The
  // golden file depends on this order.
  std::vector<Formatting> out;
  for (auto rewrite : {Rewrite::light, Rewrite::polished, Rewrite::concise})
    for (auto layout : {Layout::automatic, Layout::single_line})
      for (int flags = 0; flags < 16; ++flags)
        out.push_back({rewrite, layout, (flags & 8) == 0, (flags & 4) == 0, (flags & 2) == 0, (flags & 1) == 0});
  return out;
}

// The golden file: for each combination its JSON, then its text, then a blank line.
std::string golden_text() {
  std::string out;
  for (const auto& formatting : all_combinations())
    out += fmt::format("{}\n{}\n\n", base::json::to_text(formatting), formatting.instructions());
  return out;
}

TEST(FormattingInstructions, DefaultIsSevenLinesOf1931Bytes) {
  const std::string text = Formatting{}.instructions();
  // Bytes, not characters: a Hebrew letter takes two in UTF-8.
  EXPECT_EQ(text.size(), 1931u);
  auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_TRUE(lines[0].starts_with("Polish grammar"));
  EXPECT_TRUE(lines[6].ends_with("to the output."));
  // The closing paragraph is one line holding the backslash-n pairs and the Hebrew as stored.
  EXPECT_EQ(lines[6].size(), 518u);
  // In the raw string \n is a backslash and the letter n, just as the model gets it.
  EXPECT_NE(lines[6].find(R"('Buy these items:\n- Apples\n- Milk\n- Bread')"), std::string::npos);
  EXPECT_NE(lines[6].find("'הוא אמר: \"אני מגיע\"'"), std::string::npos);
}

TEST(FormattingInstructions, SingleLineLayoutAlwaysKeepsEnumerationsInline) {
  Formatting formatting;
  formatting.layout = Layout::single_line;
  // Makes sure lists are on, or the inline sentence would prove nothing about the layout.
  ASSERT_TRUE(formatting.lists);
  EXPECT_EQ(lines_of(formatting.instructions())[2], "Keep enumerations inline; do not create bullet or numbered lists.");
}

TEST(FormattingInstructions, LinesFourToSevenDependOnlyOnTheirOwnPreference) {
  const auto combinations = all_combinations();
  ASSERT_EQ(combinations.size(), 96u);
  for (const auto& a : combinations) {
    auto la = lines_of(a.instructions());
    ASSERT_EQ(la.size(), 7u);
    for (const auto& b : combinations) {
      auto lb = lines_of(b.instructions());
      // Compares two truths, so it fails both when a line ignores its preference and when it
      // reacts to another one. The list line is left out because it depends on the layout too.
      EXPECT_EQ(la[3] == lb[3], a.remove_fillers == b.remove_fillers);
      EXPECT_EQ(la[4] == lb[4], a.self_corrections == b.self_corrections);
      EXPECT_EQ(la[5] == lb[5], a.spoken_punctuation == b.spoken_punctuation);
      EXPECT_EQ(la[6], lb[6]);
    }
  }
}

TEST(FormattingInstructions, AllCombinationsMatchTheGoldenFile) {
  const char* source = std::getenv("PZ_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "PZ_SOURCE_DIR names the source tree";
  const auto path = std::filesystem::path(source) / "apps/api/cleanup/modes/testdata/formatting_instructions.txt";
  auto golden = base::fs::read_file(path);
  ASSERT_TRUE(golden.has_value()) << path;
  // One comparison of the whole file, so order and blank lines count as well.
  EXPECT_EQ(*golden, golden_text());
}

TEST(BuiltInModes, PromptTextsHaveTheirFixedLengths) {
  EXPECT_EQ(builtin::kSuperInstructions.size(), 528u);
  EXPECT_EQ(builtin::kCommandInstructions.size(), 166u);
  // The migration looks for this text exactly, so a changed length would mean that stored legacy
  // profiles are no longer recognised.
  EXPECT_EQ(builtin::kLegacySuperInstructions.size(), 176u);
}

}  // namespace
}  // namespace cleanup::modes::style
