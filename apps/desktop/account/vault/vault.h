// The session vault: the long-lived part of a signed-in session (the refresh token with the
// account's identity and display) in the keychain, one item per data root, so the account stays
// signed in across restarts. The item is a generic password under the service
// "com.pellwick.dictate" and the account "<data root>:google-session"; its secret is the record's
// compact JSON. Every operation is a blocking keychain call; the vault has no lock of its own (the
// account service serialises writes).
//
// A failed load says why: the keychain could not be read (no store answers, or it refused the
// read), or a record was read and is not valid. Only the second makes the stored item worthless:
// the first must leave it in place for a later start.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "apps/desktop/account/types.h"
#include "base/json/codec.h"
#include "platform/keychain.h"

namespace account::vault {

inline constexpr std::string_view kService = "com.pellwick.dictate";

struct Stored {
  std::uint8_t version = 1;
  std::string project_id;
  std::string uid;
  std::string refresh_token;
  std::optional<std::string> email;
  std::optional<std::string> name;

  static Stored make(const AccountKey& key, const Display& display, std::string refresh_token);
  friend bool operator==(const Stored&, const Stored&) = default;
};

enum class LoadFailure {
  unreadable,  // the keychain is unreachable or refused the read: the item stays
  invalid,     // a stored text was read and is not a valid record
};

struct Failed {};

class Vault {
 public:
  virtual ~Vault() = default;
  // The stored record, nothing when no item exists, or why it could not be had.
  [[nodiscard]] virtual std::expected<std::optional<Stored>, LoadFailure> load() = 0;
  [[nodiscard]] virtual std::expected<void, Failed> save(const Stored& record) = 0;
  // Success also when there was no item.
  [[nodiscard]] virtual std::expected<void, Failed> clear() = 0;
};

class Keychain final : public Vault {
 public:
  Keychain(std::shared_ptr<platform::Keychain> keychain, std::string account)
      : keychain_(std::move(keychain)), account_(std::move(account)) {}
  const std::string& account() const { return account_; }

  std::expected<std::optional<Stored>, LoadFailure> load() override;
  std::expected<void, Failed> save(const Stored& record) override;
  std::expected<void, Failed> clear() override;

 private:
  std::shared_ptr<platform::Keychain> keychain_;
  std::string account_;
};

// The vault of a data root: its account name is the root's path as text (invalid UTF-8 replaced),
// ":google-session". Touches nothing.
std::unique_ptr<Vault> platform(std::shared_ptr<::platform::Keychain> keychain, const std::filesystem::path& root);

// The record's text and its strict reading with the validity rules (version 1, project id not
// empty, uid of 1 to 128 bytes, refresh token not empty).
std::string to_text(const Stored& record);
std::optional<Stored> parse(std::string_view text);

}  // namespace account::vault

template <>
struct base::json::Record<account::vault::Stored> {
  static constexpr std::string_view name = "Stored";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(
      field("version", &account::vault::Stored::version), field("project_id", &account::vault::Stored::project_id),
      field("uid", &account::vault::Stored::uid), field("refresh_token", &account::vault::Stored::refresh_token),
      field("email", &account::vault::Stored::email, kNullWhenAbsent),
      field("name", &account::vault::Stored::name, kNullWhenAbsent));
};
