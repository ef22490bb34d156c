/*
 * Decides whether a list of custom models is acceptable. The list check walks the entries in order
 * and stops at the first broken rule, using the id and tag checks for spelling and the built-in
 * table for clashes. Because the first failure is the answer, the order of the tests decides which
 * message the user sees.
 */
#include "apps/api/cleanup/custom/rules.h"

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/provider/builtin.h"

namespace cleanup::custom {
namespace {

using transcription::ProviderId;

// Compares plain ASCII ranges, so the result does not depend on the locale and bytes of UTF-8
// letters are refused.
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::unexpected<transcription::ApiError> invalid(std::string message) {
  return std::unexpected(cleanup::failure(transcription::ErrorCode::invalid_request, std::move(message), transcription::Retry::no));
}

}  // namespace

bool well_formed(ProviderId provider, std::string_view id) {
  // The empty test must come first: front() and back() below need at least one byte.
  if (id.empty() || id.size() > 128 || id.find("..") != std::string_view::npos) return false;
  const bool openrouter = provider == ProviderId::openrouter;
  if (!ascii_alnum(id.front()) && !(openrouter && id.front() == '~')) return false;
  for (char c : id) {
    const bool common = ascii_alnum(c) || c == '.' || c == '_' || c == ':' || c == '-';
    if (!common && !(openrouter && (c == '~' || c == '/'))) return false;
  }
  // An OpenRouter id needs one slash or more: "a/b/c:free" passes, "model" does not.
  if (!openrouter) return true;
  // The first character is never "/" (checked above), so this leaves no empty part.
  return id.find('/') != std::string_view::npos && id.back() != '/' && id.find("//") == std::string_view::npos;
}

// Unlike a model id, a tag may begin or end with any allowed character.
bool host_tag(std::string_view tag) {
  if (tag.empty() || tag.size() > 64 || tag.find("..") != std::string_view::npos) return false;
  for (char c : tag)
    if (!(ascii_alnum(c) || c == '-' || c == '.' || c == '/' || c == '_')) return false;
  return true;
}

transcription::Result<void> check(std::span<const CustomModel> models) {
  if (models.size() > kMaxModels) return invalid("At most 50 custom text models are supported.");
  for (std::size_t i = 0; i < models.size(); ++i) {
    const auto& entry = models[i];
    const bool openrouter = entry.provider == ProviderId::openrouter;
    // Tested before the id's form, so a local entry gets this message whatever its id is.
    if (entry.provider == ProviderId::local)
      return invalid("Local text models are downloaded in Text processing, not added by ID.");
    if (!well_formed(entry.provider, entry.model))
      return invalid(openrouter ? "Enter the OpenRouter model ID as publisher/model, for example "
                                  "mistralai/mistral-medium-3-5."
                                : "Enter the model ID exactly as the provider's API names it, using letters, digits, "
                                  "'.', '_', ':' and '-'.");
    if (provider::builtin({entry.provider, entry.model}))
      return invalid("That model is already in Pellwick Ziduvid's list.");
    // Looks only at earlier entries, so the second of a pair is the one refused. Both provider and
    // id must match, and letter case counts.
    for (std::size_t k = 0; k < i; ++k)
      if (models[k].provider == entry.provider && models[k].model == entry.model)
        return invalid("That custom model is already added.");
    if (!entry.only_hosts.empty() && !entry.ignore_hosts.empty())
      return invalid("Choose the hosts to use or the hosts to avoid, not both.");
    if ((!entry.only_hosts.empty() || !entry.ignore_hosts.empty()) && !openrouter)
      return invalid("Only OpenRouter models are served by several hosts.");
    // At most one of the two lists has entries by now, so the sum is simply that list's length: 20
    // passes, 21 does not.
    bool hosts_ok = entry.only_hosts.size() + entry.ignore_hosts.size() <= kMaxHosts;
    for (const auto& host : entry.only_hosts) hosts_ok = hosts_ok && host_tag(host);
    for (const auto& host : entry.ignore_hosts) hosts_ok = hosts_ok && host_tag(host);
    if (!hosts_ok) return invalid("Choose at most 20 hosts, named as OpenRouter's endpoint list spells them.");
  }
  return {};
}

}  // namespace cleanup::custom
