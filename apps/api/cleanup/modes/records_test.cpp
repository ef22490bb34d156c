/*
 * Feeds small JSON texts through the codecs of the mode records and compares either the text
 * written back or the exact failure message. The inputs grow from one minimal profile: extra keys
 * are spliced into it, and the result can be wrapped in a settings document. Text reading, which
 * refuses repeated keys, is tested apart from reading through a generic value, where the parse
 * settles the repeats first. Because whole messages and whole outputs are compared, renaming,
 * adding or reordering a field changes the expected strings here too.
 */
#include "apps/api/cleanup/modes/records.h"

#include <gtest/gtest.h>

#include <string>

namespace cleanup::modes {
namespace {

// Holds just the keys an object must have. `context` must be present, but its three flags may be
// left out, so `{}` is enough.
constexpr std::string_view kMinimalProfile =
    R"({"id":"m","revision":1,"name":"M","kind":"regular","instructions":"","context":{}})";

// A profile text with `extra` spliced in after the minimal keys.
std::string profile_with(std::string_view extra) {
  // `extra` has to bring its own leading comma, because it lands between the last value and the
  // closing brace: `,"polish_check":"strict"` gives `..."context":{},"polish_check":"strict"}`.
  std::string text(kMinimalProfile);
  text.insert(text.size() - 1, extra);
  return text;
}

// The profile text goes in unchecked, so a deliberately bad one reaches the reader as it is. The
// active id "m" matches the id in the minimal profile.
std::string settings_with(std::string_view profile) {
  return R"({"revision":1,"active":"m","profiles":[)" + std::string(profile) + "]}";
}

TEST(ModeRecords, ProfileReadingAndWriting) {
  struct Case {
    std::string text;
    std::string result;  // the compact form written back, or the reader's failure message
  };
  // Begins at `text_model`, the first key the minimal profile leaves out, and runs to the closing
  // brace, so a head plus this tail is one whole document. `context` sits in the middle because
  // the writer follows declaration order.
  const std::string defaults_tail =
      R"("text_model":null,"context":{"application":false,"selected_text":false,"clipboard":false},"shortcut":null,)"
      R"("formatting":{"rewrite":"polished","layout":"automatic","lists":true,"remove_fillers":true,"self_corrections":true,"spoken_punctuation":true},)"
      R"("process_while_speaking":false,"fast_processing":false,"prompt_versions":[],"fallback_model":null,)"
      R"("fallback_after_ms":null,"polish_timeout_ms":null})";
  const std::string head = R"({"id":"m","revision":1,"name":"M","kind":"regular","instructions":"",)";
  // The largest 64-bit unsigned value, 2^64 - 1. It must come back digit for digit; a detour
  // through a double would round it up to 18446744073709551616.
  const std::string max_head = R"({"id":"m","revision":18446744073709551615,"name":"M","kind":"regular","instructions":"",)";
  // A missing key and a null are different things: `formatting` may be absent, yet null is
  // refused, while `text_model` accepts both. One above the largest revision no longer fits an
  // integer, so the message calls it a floating point number. In the positional form seven values
  // reach `context` and the other nine of the 16 take their defaults; five values stop before
  // `text_model` and are refused. The "strict" case cuts the tail's closing brace to append one
  // more key.
  const Case cases[] = {
      // Absent optional keys read as none and are written back as null; `polish_check` stays out.
      {std::string(kMinimalProfile), head + defaults_tail},
      {profile_with(R"(,"text_model":null)"), head + defaults_tail},
      {profile_with(R"(,"polish_check":"balanced")"), head + defaults_tail},
      {profile_with(R"(,"polish_check":"strict")"),
       head + defaults_tail.substr(0, defaults_tail.size() - 1) + R"(,"polish_check":"strict"})"},
      {R"({"id":"m","revision":18446744073709551615,"name":"M","kind":"regular","instructions":"","context":{}})",
       max_head + defaults_tail},
      // Shape failures, in the reader's own words.
      {R"({"id":"m","revision":1,"name":"M","kind":"regular","instructions":""})", "missing field `context`"},
      {R"({"id":"m","revision":1,"kind":"regular","instructions":"","context":{}})", "missing field `name`"},
      {profile_with(R"(,"color":"red")"), "unknown field `color`, expected one of `id`, `revision`, `name`, `kind`, "
                                          "`instructions`, `text_model`, `context`, `shortcut`, `formatting`, "
                                          "`process_while_speaking`, `fast_processing`, `prompt_versions`, "
                                          "`fallback_model`, `fallback_after_ms`, `polish_timeout_ms`, `polish_check`"},
      {profile_with(R"(,"formatting":{"lists":false,"bold":true})"),
       "unknown field `bold`, expected one of `rewrite`, `layout`, `lists`, `remove_fillers`, `self_corrections`, "
       "`spoken_punctuation`"},
      {profile_with(R"(,"formatting":null)"), "invalid type: null, expected struct Formatting"},
      {profile_with(R"(,"prompt_versions":null)"), "invalid type: null, expected a sequence"},
      {profile_with(R"(,"polish_check":null)"), "expected value"},
      {R"({"id":"m","revision":1,"name":"M","kind":"Regular","instructions":"","context":{}})",
       "unknown variant `Regular`, expected one of `regular`, `super`, `command`"},
      {profile_with(R"(,"formatting":{"layout":"single-line"})"),
       "unknown variant `single-line`, expected `automatic` or `single_line`"},
      {profile_with(R"(,"formatting":{"rewrite":"terse"})"),
       "unknown variant `terse`, expected one of `light`, `polished`, `concise`"},
      {R"({"id":"m","revision":-1,"name":"M","kind":"regular","instructions":"","context":{}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"id":"m","revision":1.5,"name":"M","kind":"regular","instructions":"","context":{}})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":"m","revision":"1","name":"M","kind":"regular","instructions":"","context":{}})",
       "invalid type: string \"1\", expected u64"},
      {R"({"id":"m","revision":18446744073709551616,"name":"M","kind":"regular","instructions":"","context":{}})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      // The positional form needs every value up to `context`, `text_model` included.
      {R"(["m",1,"M","regular","",null,{}])", head + defaults_tail},
      {R"(["m",1,"M","regular",""])", "invalid length 5, expected struct ModeProfile with 16 elements"},
  };
  for (const auto& c : cases) {
    auto profile = base::json::read<ModeProfile>(c.text);
    // Success and failure share one string, so a text that wrongly reads shows up as its written
    // form beside the message that was expected.
    std::string got = profile ? base::json::to_text(*profile) : profile.error().message;
    EXPECT_EQ(got, c.result) << c.text;
  }
}

TEST(ModeRecords, DefaultsOfFormattingContextAndFlags) {
  // Naming one key of `formatting` must leave the other five at their defaults, so the expected
  // value is a default object with only `lists` changed.
  auto profile = base::json::read<ModeProfile>(profile_with(R"(,"formatting":{"lists":false})"));
  ASSERT_TRUE(profile.has_value()) << profile.error().message;
  style::Formatting expected;
  expected.lists = false;
  EXPECT_EQ(profile->formatting, expected);
  EXPECT_EQ(profile->context, ContextPolicy{});
  EXPECT_FALSE(profile->fast_processing);
  EXPECT_FALSE(profile->process_while_speaking);
  EXPECT_EQ(profile->polish_check, PolishCheck::balanced);

  // A prompt version needs its formatting, but its fast setting defaults to false as a profile's does.
  auto version = base::json::read<PromptVersion>(R"({"id":"v","name":"V","instructions":"x","formatting":{},"created_at_ms":7})");
  // An empty `formatting` object satisfies the requirement, since its own keys all have defaults.
  // Only leaving out the key itself is refused, as the next read shows.
  ASSERT_TRUE(version.has_value()) << version.error().message;
  EXPECT_FALSE(version->fast_processing);
  auto no_formatting = base::json::read<PromptVersion>(R"({"id":"v","name":"V","instructions":"x","created_at_ms":7})");
  ASSERT_FALSE(no_formatting.has_value());
  EXPECT_EQ(no_formatting.error().message, "missing field `formatting`");
}

TEST(ModeRecords, SettingsDocument) {
  struct Case {
    std::string text;
    std::string failure;  // empty when it reads
  };
  // None of the three top-level keys has a default, so dropping any one is a failure. The last
  // case shows that strictness reaches three levels down: settings, profile, prompt version,
  // formatting.
  const Case cases[] = {
      {settings_with(kMinimalProfile), ""},
      {R"({"active":"m","profiles":[]})", "missing field `revision`"},
      {R"({"revision":1,"profiles":[]})", "missing field `active`"},
      {R"({"revision":1,"active":"m"})", "missing field `profiles`"},
      {R"({"revision":1,"active":"m","profiles":[],"theme":"dark"})",
       "unknown field `theme`, expected one of `revision`, `active`, `profiles`"},
      // An extra key deep inside (a prompt version's formatting) refuses the whole document.
      {settings_with(profile_with(
           R"(,"prompt_versions":[{"id":"v","name":"V","instructions":"x","formatting":{"tone":1},"created_at_ms":1}])")),
       "unknown field `tone`, expected one of `rewrite`, `layout`, `lists`, `remove_fillers`, `self_corrections`, "
       "`spoken_punctuation`"},
  };
  for (const auto& c : cases) {
    auto settings = base::json::read<ModeSettings>(c.text);
    // An empty expected failure passes only when the document reads, because a failed read puts
    // its message on the left side.
    EXPECT_EQ(settings ? "" : settings.error().message, c.failure) << c.text;
  }
}

TEST(ModeRecords, RepeatedActiveIsRefusedFromTextButLastWinsThroughAGenericValue) {
  // The two values differ, "a" then "m", so the result tells which one was kept.
  const std::string text = R"({"revision":1,"active":"a","active":"m","profiles":[)" + std::string(kMinimalProfile) + "]}";
  auto strict = base::json::read<ModeSettings>(text);
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().message, "duplicate field `active`");

  // With `last_wins` the parse itself drops the earlier "a". The value handed to `from_value` then
  // has a single `active`, and the record reader finds nothing to refuse.
  auto value = base::json::parse_value(text, {.last_wins = true});
  ASSERT_TRUE(value.has_value());
  auto settings = base::json::from_value<ModeSettings>(*value);
  ASSERT_TRUE(settings.has_value()) << settings.error().message;
  EXPECT_EQ(settings->active, "m");
}

TEST(ModeRecords, GenericValueSortsKeysAndLeavesOutABalancedCheck) {
  auto profile = base::json::read<ModeProfile>(kMinimalProfile);
  ASSERT_TRUE(profile.has_value());
  // A generic value orders keys by name, not by declaration: `context` comes first, and inside it
  // `clipboard` precedes `selected_text`, the reverse of the struct. Text from this path therefore
  // differs from `to_text`, byte for byte, for the same profile.
  auto balanced = base::json::dump(base::json::to_value(*profile));
  EXPECT_EQ(balanced.find("polish_check"), std::string::npos);
  EXPECT_TRUE(balanced.starts_with(R"({"context":{"application":false,"clipboard":false,"selected_text":false},)"
                                   R"("fallback_after_ms":null,)"))
      << balanced;
  // Any value other than balanced has to be written, or reading it back would silently restore the
  // default.
  profile->polish_check = PolishCheck::off;
  auto off = base::json::to_value(*profile);
  EXPECT_EQ(off["polish_check"], "off");
  auto back = base::json::from_value<ModeProfile>(off);
  ASSERT_TRUE(back.has_value());
  // The whole profile is compared, so a field lost on the way through the generic value would fail
  // here as well.
  EXPECT_EQ(*back, *profile);
}

}  // namespace
}  // namespace cleanup::modes
