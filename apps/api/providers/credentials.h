// Where a cloud provider's API key comes from. For now only the environment (OPENAI_API_KEY,
// GEMINI_API_KEY, XAI_API_KEY, OPENROUTER_API_KEY); the keychain store replaces the source, not
// its callers. A source answers a key only when it is 1 to 512 bytes of printable ASCII after
// trimming. Thread-safe; no I/O beyond reading its snapshot.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apps/api/transcription/request.h"

namespace providers {

class CredentialSource {
 public:
  virtual ~CredentialSource() = default;
  virtual std::optional<std::string> read(transcription::ProviderId provider) const = 0;
};

// The variable holding the key of `provider`; nothing for `local`.
std::optional<const char*> key_variable(transcription::ProviderId provider);

// `raw` trimmed of white space, when 1 to 512 bytes of printable ASCII (0x20 to 0x7E) remain.
std::optional<std::string> acceptable_key(std::string_view raw);

// Keys from a snapshot of environment variables.
class EnvironmentCredentials final : public CredentialSource {
 public:
  using Lookup = std::function<std::optional<std::string>(const char* name)>;
  explicit EnvironmentCredentials(Lookup lookup) : lookup_(std::move(lookup)) {}
  std::optional<std::string> read(transcription::ProviderId provider) const override;

 private:
  Lookup lookup_;
};

}  // namespace providers
