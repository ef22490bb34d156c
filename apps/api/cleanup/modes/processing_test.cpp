/*
 * Checks validate_profile with one table of cases, each a single change to a valid Super profile
 * together with the error expected from it. The loop builds a fresh profile per case, applies the
 * change, and compares the message, code and retryability of the result. Limits are tested on both
 * sides, and cases with several faults at once pin the order in which the checks run.
 */
#include "apps/api/cleanup/modes/processing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "apps/api/cleanup/interfaces/provider_fake.h"

namespace cleanup::modes {
namespace {

using transcription::ErrorCode;
using transcription::ModelSelection;
using transcription::ProviderId;

// Shared by the id, name, revision, instruction and shortcut checks, so this text alone does not
// tell which field was refused; the case's `what` does.
constexpr const char* kProfile = "Mode requires a stable ID, name and valid instructions.";
constexpr const char* kNeedsInstructions = "Super and Command modes require processing instructions.";
constexpr const char* kUnsupported = "Choose a supported text-processing model.";
// Expected even when the profile names no text model: a local fallback is refused for itself, not
// for clashing with another choice.
constexpr const char* kLocalFallback =
    "Choose a cloud model as the fallback; a local model cannot answer while another request is running.";
constexpr const char* kSameFallback = "Choose a different model as the fallback.";
// Both ends are allowed: 1000 ms and 30000 ms pass, 999 and 30001 fail.
constexpr const char* kPolishWait = "The polishing wait must be between 1 and 30 seconds.";
constexpr const char* kTooManyVersions = "A mode keeps at most 10 saved prompt versions.";
// One sentence for every fault inside a version: a bad or repeated id, a name that is too long, or
// blank instructions.
constexpr const char* kVersion = "A saved prompt version needs a stable ID, a name and instructions.";
// Both ends are allowed here too: 250 ms and 15000 ms pass, 249 and 15001 fail.
constexpr const char* kFallbackWait = "The fallback wait must be between 0.25 and 15 seconds.";

// kCloud and kOther form the accepted pair of text model and fallback; kCloud used in both places
// gives kSameFallback.
const ModelSelection kCloud{ProviderId::openai, "gpt-4.1-mini"};
const ModelSelection kOther{ProviderId::gemini, "gemini-3.8-flash"};
const ModelSelection kLocal{ProviderId::local, "qwen3-4b-instruct-2507-q4"};
// Refused only because the test puts it in the fake catalogue's `refused` list; it stands for any
// model the catalogue turns down.
const ModelSelection kRefused{ProviderId::grok, "refused"};

// The baseline must pass every check, or a case could fail for a reason other than its own change.
// Its kind is Super so that blanking the instructions alone is enough to trigger
// kNeedsInstructions, and its revision is 1 because 0 is refused.
ModeProfile valid_super() {
  ModeProfile p;
  p.id = "mine";
  p.revision = 1;
  p.name = "Mine";
  p.kind = ModeKind::super;
  p.instructions = "Tidy it.";
  return p;
}

// Only the id varies, so a version is valid exactly when its id is. The values are positional and
// must follow the field order of PromptVersion.
PromptVersion version(std::string id) { return {std::move(id), "V", "Do it.", {}, false, 1}; }

TEST(ValidateProfile, ChecksInOrder) {
  struct Case {
    const char* what;
    // Edits the baseline in place; it may set several fields, which is how the order cases put two
    // faults into one profile.
    std::function<void(ModeProfile&)> change;
    const char* message;  // nullptr when the profile passes
    // Only the refused-model cases override this, since their error comes from the catalogue
    // rather than from the validator.
    ErrorCode code = ErrorCode::invalid_request;
  };
  // Some rows show what is being measured. 81 Hebrew letters take 162 bytes and are refused
  // although 160 ASCII letters pass, so the name limit counts bytes, not characters. The NUL row
  // passes the length 3 explicitly, because a plain literal would end at the NUL and leave a valid
  // "a". The eleven bad versions expect kTooManyVersions, which proves that the count is checked
  // before any single version.
  const Case cases[] = {
      {"valid", [](ModeProfile&) {}, nullptr},
      {"id of 64", [](ModeProfile& p) { p.id = std::string(64, 'a'); }, nullptr},
      {"uuid id", [](ModeProfile& p) { p.id = "0f8fad5b-d9cb-469f-a165-70867728950e"; }, nullptr},
      {"id of 65", [](ModeProfile& p) { p.id = std::string(65, 'a'); }, kProfile},
      {"empty id", [](ModeProfile& p) { p.id = ""; }, kProfile},
      {"underscore id", [](ModeProfile& p) { p.id = "a_b"; }, kProfile},
      {"space id", [](ModeProfile& p) { p.id = "a b"; }, kProfile},
      {"non-ASCII id", [](ModeProfile& p) { p.id = "caf\xc3\xa9"; }, kProfile},
      {"name of 160", [](ModeProfile& p) { p.name = std::string(160, 'n'); }, nullptr},
      {"81 Hebrew letters", [](ModeProfile& p) { for (p.name.clear(); p.name.size() < 162;) p.name += "\xd7\x90"; }, kProfile},
      {"blank name", [](ModeProfile& p) { p.name = "   "; }, kProfile},
      {"name of no-break spaces", [](ModeProfile& p) { p.name = "\xc2\xa0\xe2\x80\x83"; }, kProfile},
      {"revision 0", [](ModeProfile& p) { p.revision = 0; }, kProfile},
      {"instructions of 16384", [](ModeProfile& p) { p.instructions = std::string(16'384, 'i'); }, nullptr},
      {"instructions of 16385", [](ModeProfile& p) { p.instructions = std::string(16'385, 'i'); }, kProfile},
      {"NUL in instructions", [](ModeProfile& p) { p.instructions = std::string("a\0b", 3); }, kProfile},
      {"shortcut of 80", [](ModeProfile& p) { p.shortcut = std::string(80, 'k'); }, nullptr},
      {"empty shortcut", [](ModeProfile& p) { p.shortcut = ""; }, kProfile},
      {"shortcut of 81", [](ModeProfile& p) { p.shortcut = std::string(81, 'k'); }, kProfile},
      {"tab in shortcut", [](ModeProfile& p) { p.shortcut = "Cmd+\tK"; }, kProfile},
      {"non-ASCII shortcut", [](ModeProfile& p) { p.shortcut = "\xe2\x8c\x98K"; }, kProfile},
      {"regular without instructions", [](ModeProfile& p) { p.kind = ModeKind::regular; p.instructions = ""; }, nullptr},
      {"super with blank instructions", [](ModeProfile& p) { p.instructions = " \n\t "; }, kNeedsInstructions},
      {"command with empty instructions", [](ModeProfile& p) { p.kind = ModeKind::command; p.instructions = ""; }, kNeedsInstructions},
      {"refused text model", [](ModeProfile& p) { p.text_model = kRefused; }, kUnsupported, ErrorCode::unsupported_capability},
      {"refused fallback", [](ModeProfile& p) { p.fallback_model = kRefused; }, kUnsupported, ErrorCode::unsupported_capability},
      {"local fallback without text model", [](ModeProfile& p) { p.fallback_model = kLocal; }, kLocalFallback},
      {"fallback equal to text model", [](ModeProfile& p) { p.text_model = kCloud; p.fallback_model = kCloud; }, kSameFallback},
      {"different fallback", [](ModeProfile& p) { p.text_model = kCloud; p.fallback_model = kOther; }, nullptr},
      {"polish wait 999", [](ModeProfile& p) { p.polish_timeout_ms = 999; }, kPolishWait},
      {"polish wait 1000", [](ModeProfile& p) { p.polish_timeout_ms = 1'000; }, nullptr},
      {"polish wait 30000", [](ModeProfile& p) { p.polish_timeout_ms = 30'000; }, nullptr},
      {"polish wait 30001", [](ModeProfile& p) { p.polish_timeout_ms = 30'001; }, kPolishWait},
      {"fallback wait 249", [](ModeProfile& p) { p.fallback_after_ms = 249; }, kFallbackWait},
      {"fallback wait 250", [](ModeProfile& p) { p.fallback_after_ms = 250; }, nullptr},
      {"fallback wait 15000", [](ModeProfile& p) { p.fallback_after_ms = 15'000; }, nullptr},
      {"fallback wait 15001", [](ModeProfile& p) { p.fallback_after_ms = 15'001; }, kFallbackWait},
      {"ten versions", [](ModeProfile& p) { for (int i = 0; i < 10; ++i) p.prompt_versions.push_back(version("v" + std::to_string(i))); }, nullptr},
      {"eleven bad versions", [](ModeProfile& p) { p.prompt_versions.assign(11, version("bad id")); }, kTooManyVersions},
      {"repeated version id", [](ModeProfile& p) { p.prompt_versions = {version("v"), version("v")}; }, kVersion},
      {"version name of 81", [](ModeProfile& p) { p.prompt_versions = {version("v")}; p.prompt_versions[0].name = std::string(81, 'n'); }, kVersion},
      {"version with blank instructions", [](ModeProfile& p) { p.prompt_versions = {version("v")}; p.prompt_versions[0].instructions = " "; }, kVersion},
      // Order: the polishing wait before the version count; a bad version before the fallback wait.
      {"polish wait and eleven versions",
       [](ModeProfile& p) { p.polish_timeout_ms = 1; p.prompt_versions.assign(11, version("v")); }, kPolishWait},
      {"fallback wait and a bad version",
       [](ModeProfile& p) { p.fallback_after_ms = 1; p.prompt_versions = {version("")}; }, kVersion},
      {"revision 0 and everything else bad",
       [](ModeProfile& p) { p.revision = 0; p.instructions = ""; p.polish_timeout_ms = 1; }, kProfile},
  };
  provider::CatalogFake models;
  // Must be set before the loop, as all cases share this one catalogue; the cases change only
  // their own profile.
  models.refused = {kRefused};
  for (const auto& c : cases) {
    ModeProfile profile = valid_super();
    c.change(profile);
    auto result = validate_profile(profile, models);
    if (!c.message) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a result that holds a value.
      EXPECT_TRUE(result.has_value()) << c.what << ": " << result.error().message;
      continue;
    }
    // Fatal, unlike the checks below it: without an error there is nothing to read, and error() on
    // a successful result would be undefined behaviour.
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().message, c.message) << c.what;
    EXPECT_EQ(result.error().code, c.code) << c.what;
    // Applies to the catalogue's refusals as well: sending the same profile again cannot help.
    EXPECT_FALSE(result.error().retryable) << c.what;
  }
}

}  // namespace
}  // namespace cleanup::modes
