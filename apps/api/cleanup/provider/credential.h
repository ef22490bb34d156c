// A cloud text service's key, and the header a request carries it in. Keys are read anew at every
// call, so a key saved or removed counts at once. Nothing here fails or logs a key; calls block
// while the key source answers (the keychain); any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/api/desktop_settings/credentials.h"
#include "apps/api/transcription/request.h"
#include "base/http/request.h"

namespace cleanup::provider {

// The provider's key from `keys` (the service's store: environment, then keychain); none for
// `local` and when no key is found.
std::optional<std::string> current_credential(const desktop_settings::credentials::CredentialSource& keys,
                                              transcription::ProviderId provider);

// The sensitive header that carries `key`: "authorization" with "Bearer " and the trimmed key for
// openai, grok and openrouter, "x-goog-api-key" with the trimmed key for gemini. None without a
// key, for a blank one, for `local`, and when the value would hold anything but printable ASCII.
std::optional<base::http::Header> credential(transcription::ProviderId provider, std::optional<std::string_view> key);

// Whether a usable header can be made for the provider's current key.
bool configured(const desktop_settings::credentials::CredentialSource& keys, transcription::ProviderId provider);

}  // namespace cleanup::provider
