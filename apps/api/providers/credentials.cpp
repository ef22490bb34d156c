/*
 * Finds a provider's key in three steps: the provider gives a variable name, the stored lookup
 * gives its value, and the value is trimmed and checked. Any step that yields nothing ends the
 * search, so a caller cannot tell an unset variable from a malformed key.
 */
#include "apps/api/providers/credentials.h"

namespace providers {

std::optional<const char*> key_variable(transcription::ProviderId provider) {
  using transcription::ProviderId;
  switch (provider) {
    case ProviderId::openai:
      return "OPENAI_API_KEY";
    case ProviderId::gemini:
      return "GEMINI_API_KEY";
    case ProviderId::grok:
      return "XAI_API_KEY";
    case ProviderId::openrouter:
      return "OPENROUTER_API_KEY";
    case ProviderId::local:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> acceptable_key(std::string_view raw) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!raw.empty() && space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && space(raw.back())) raw.remove_suffix(1);
  if (raw.empty() || raw.size() > 512) return std::nullopt;
  // Spaces inside the key pass, tabs and line breaks do not. Bytes above 0x7F are refused whether
  // `char` is signed (negative, so below 0x20) or unsigned.
  for (char c : raw)
    if (c < 0x20 || c > 0x7E) return std::nullopt;
  return std::string(raw);
}

std::optional<std::string> EnvironmentCredentials::read(transcription::ProviderId provider) const {
  auto name = key_variable(provider);
  if (!name) return std::nullopt;
  auto value = lookup_(*name);
  if (!value) return std::nullopt;
  return acceptable_key(*value);
}

}  // namespace providers
