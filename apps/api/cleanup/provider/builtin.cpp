/*
 * Holds the table of built-in text models and looks rows up in it by a linear search, and turns a
 * reasoning setting into the word a request carries.
 */
#include "apps/api/cleanup/provider/builtin.h"

#include <array>

#include "apps/api/cleanup/provider/reasoning.h"

namespace cleanup::provider {
namespace {

using transcription::ProviderId;
using enum Reasoning;

// The size is written out: an eleventh row does not compile until it is raised, while a removed
// row would leave an empty one at the end.
constexpr std::array<BuiltinModel, 10> kBuiltins = {{
    {ProviderId::openai, "gpt-4.1-mini", provider_default, provider_default},
    {ProviderId::openai, "gpt-5.6-luna", medium, off},
    {ProviderId::gemini, "gemini-3.8-flash", medium, low},
    {ProviderId::grok, "grok-4.6", medium, low},
    {ProviderId::grok, "grok-4.3", medium, off},
    {ProviderId::openrouter, "anthropic/claude-haiku-4.5", medium, off},
    {ProviderId::openrouter, "openai/gpt-5.6-luna", medium, off},
    {ProviderId::openrouter, "x-ai/grok-4.3", medium, off},
    {ProviderId::openrouter, "mistralai/mistral-medium-3-5", medium, off},
    {ProviderId::openrouter, "inception/mercury-2.5", medium, off},
}};

}  // namespace

std::optional<std::string_view> effort(Reasoning reasoning) {
  switch (reasoning) {
    case provider_default:
      return std::nullopt;
    case off:
      return "none";
    case minimal:
    case low:
    case medium:
    case high:
      // The enumerator's value is the index, so the enumeration and its names must keep the same
      // order: low is 3, and names[3] is "low".
      return base::json::Enum<Reasoning>::names[static_cast<std::size_t>(reasoning)];
  }
  // Reached only by a value outside the enumeration, which then states no effort.
  return std::nullopt;
}

std::span<const BuiltinModel> builtin_models() { return kBuiltins; }

std::optional<BuiltinModel> find_builtin(const transcription::ModelSelection& selection) {
  for (const auto& row : kBuiltins)
    if (row.provider == selection.provider && row.model == selection.model) return row;
  return std::nullopt;
}

bool builtin(const transcription::ModelSelection& selection) { return find_builtin(selection).has_value(); }

}  // namespace cleanup::provider
