// The provider key store: finds a cloud provider's API key in the environment or in the keychain,
// checks it, and tells the setup view where a key comes from or why none can be used. It only
// reads; the desktop's key prompt writes the keychain items named here. Nothing is cached: every
// call asks the environment and the keychain anew, so a key saved or removed counts at the next
// read. No operation fails to its caller or logs a key. Calls block while the keychain answers;
// any thread, concurrently.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "apps/api/desktop_settings/layout.h"
#include "apps/api/transcription/request.h"
#include "platform/keychain.h"

namespace desktop_settings::credentials {

// The keychain service of every provider key item.
inline constexpr std::string_view kKeychainService = "com.pellwick.dictate";

enum class CredentialStatus { absent, environment, protected_store, unreadable };

struct Credential {
  std::string value;        // the key as checked by `sanitize`
  CredentialStatus source;  // environment or protected_store
};

// The environment the store reads: one variable's bytes, or nothing when unset.
using Lookup = std::function<std::optional<std::string>(const char* name)>;

// A source of provider keys: the key text, or nothing.
class CredentialSource {
 public:
  virtual ~CredentialSource() = default;
  virtual std::optional<std::string> read(transcription::ProviderId provider) const = 0;
};

// The provider's environment variable alone, when `sanitize` accepts it.
class EnvironmentCredentials final : public CredentialSource {
 public:
  explicit EnvironmentCredentials(Lookup env) : env_(std::move(env)) {}
  std::optional<std::string> read(transcription::ProviderId provider) const override;

 private:
  Lookup env_;
};

// What the keychain holds for a provider.
struct Absent {};
struct Unreadable {};  // a key is stored but cannot be used, or the keychain cannot be read
using ProtectedKey = std::variant<std::string, Absent, Unreadable>;

class Credentials {
 public:
  // `folder` is the key store folder, `credentials` in the state folder: never created, it names
  // the keychain items (by the folder that holds the state folder) and holds legacy key files.
  // `source`, when given, is asked after the environment and before the keychain.
  Credentials(std::filesystem::path folder, Lookup env, std::shared_ptr<platform::Keychain> keychain,
              std::shared_ptr<const CredentialSource> source = nullptr);

  // The environment's key, else the source's, else the keychain's.
  std::optional<Credential> read(transcription::ProviderId provider) const;
  // The keychain's answer alone. A legacy plain-text key file is never used: with no keychain item
  // it makes the key unreadable, so the user enters the key again; once a keychain item exists the
  // file is deleted, since it holds a secret in the clear.
  ProtectedKey protected_key(transcription::ProviderId provider) const;
  CredentialStatus status(transcription::ProviderId provider) const;
  // What `status` and `read` answer, from one asking of the environment and the keychain.
  struct Found {
    CredentialStatus status;
    std::optional<Credential> key;
  };
  Found lookup(transcription::ProviderId provider) const;

  // This store as a key source answering with `read`'s key text.
  std::shared_ptr<const CredentialSource> as_source() const;

 private:
  std::variant<Credential, Absent, Unreadable> find(transcription::ProviderId provider) const;

  std::filesystem::path folder_;
  Lookup env_;
  std::shared_ptr<platform::Keychain> keychain_;
  std::shared_ptr<const CredentialSource> source_;
};

// The key as the store accepts it: valid UTF-8, Unicode white space trimmed from both ends, then
// 1 to 512 bytes of printable ASCII (blanks inside allowed). Nothing otherwise.
std::optional<std::string> sanitize(std::string_view text);

// The provider's environment variable; nothing for `local`.
std::optional<const char*> environment_variable(transcription::ProviderId provider);

// The path as UTF-8 text, each ill-formed byte sequence replaced by U+FFFD.
std::string lossy_text(const std::filesystem::path& path);

// The account of a provider's keychain item for a data root: the root as text (invalid UTF-8
// replaced by U+FFFD), a colon, the provider's name. The desktop's key prompt forms it the same way.
std::string keychain_account(const std::filesystem::path& root, transcription::ProviderId provider);

// The key source of the cloud providers: the store on the layout's state folder with `keychain`,
// or the environment alone when the layout cannot be read or there is no keychain.
std::shared_ptr<const CredentialSource> key_source(const Lookup& env,
                                                   const std::expected<Layout, transcription::ApiError>& layout,
                                                   std::shared_ptr<platform::Keychain> keychain);

}  // namespace desktop_settings::credentials

template <>
struct base::json::Enum<desktop_settings::credentials::CredentialStatus> {
  static constexpr std::array<std::string_view, 4> names = {"absent", "environment", "protected_store", "unreadable"};
};
