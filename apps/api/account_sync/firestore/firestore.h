// The Firestore remote: a REST client bound to one signed-in account and authorised by its ID
// token, implementing the engine's `sync::Remote`. Every request goes through `call`: the
// still-the-same-account guard before the request, after the head and after the body; the bearer
// token; the answer streamed with a 4 MiB cap checked per piece; the status classification. No
// request is retried by `call`. Immutable after construction; any thread, requests independent.
// Every call blocks until its requests end (at most 20 s each).
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "apps/api/account_sync/firestore/codec.h"
#include "apps/api/account_sync/json/strict.h"
#include "apps/api/account_sync/sync/remote.h"
#include "base/http/client.h"

namespace account_sync::firestore {

// An answer body may hold at most this many bytes.
inline constexpr std::uint64_t kMaxAnswerBytes = 4 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kTimeout{20000};

// The HTTP client of the remote: `total_timeout` per request (20 s; tests shorten it), redirects
// never followed (a redirect would carry the bearer token elsewhere). Fails when the client cannot
// be built; there is no fallback client without these rules, and callers answer "unavailable".
[[nodiscard]] base::http::Result<std::shared_ptr<base::http::Client>> client(
    std::chrono::milliseconds total_timeout = kTimeout);

// One call's failure: a remote error, or an outcome each operation handles itself.
struct CallError {
  enum class Kind : std::uint8_t { Remote, NotFound, Aborted, PreconditionFailed };
  Kind kind = Kind::Remote;
  sync::RemoteError remote = sync::RemoteError::invalid_response;

  static CallError of(sync::RemoteError e) { return {Kind::Remote, e}; }
  // NotFound and PreconditionFailed become permission_denied, Aborted busy.
  sync::RemoteError converted() const;
  friend bool operator==(const CallError&, const CallError&) = default;
};

template <class T>
using Called = std::expected<T, CallError>;

class Firestore final : public sync::Remote {
 public:
  using Guard = std::function<bool()>;

  // Nothing when the base URL is neither https nor http on a loopback host, the project id is not
  // [a-z0-9-]+, the uid fails checked_uid, or there is no client. Trailing "/" of the base URL
  // are dropped.
  static std::unique_ptr<Firestore> create(std::string base_url, std::string project_id, std::string uid,
                                           std::string id_token, std::shared_ptr<base::http::Client> client);
  // The same client with `guard` (true while its account is still the signed-in one), which must be
  // safe to call from any thread.
  static std::unique_ptr<Firestore> guarded(std::unique_ptr<Firestore> firestore, Guard guard);

  const Names& names() const { return names_; }
  const std::string& base_url() const { return base_url_; }

  // One request: GET or POST, `path` a resource name (possibly with ":runQuery", ":batchGet" or
  // ":commit"), the body sent as compact JSON. A 2xx answer gives its JSON (null when it does not
  // parse).
  [[nodiscard]] Called<json::Value> call(std::string_view method, std::string_view path,
                                         const std::optional<json::Value>& body = std::nullopt) const;
  // The account with its document's "updateTime" (empty when absent), or nothing when there is
  // no account document.
  [[nodiscard]] sync::RemoteResult<std::optional<std::pair<wire::Account, std::string>>> read_account() const;
  // One read-plan-write attempt of `commit`.
  [[nodiscard]] Called<wire::Decision> transact(const wire::Operation& operation) const;
  // After a committed transcript deletion: deletes the live members of a family marked deleted.
  [[nodiscard]] sync::RemoteResult<void> erase_family(const base::Uuid& record_id) const;

  sync::RemoteResult<std::optional<wire::Account>> account() override;
  sync::RemoteResult<wire::Account> create_account() override;
  sync::RemoteResult<std::optional<wire::Account>> set_consent(const wire::Consent& next) override;
  sync::RemoteResult<std::vector<wire::Record>> records() override;
  sync::RemoteResult<sync::HistoryPage> history_page(const std::optional<base::Uuid>& after) override;
  sync::RemoteResult<wire::Decision> commit(const wire::Operation& operation) override;

 private:
  Firestore() = default;
  // Posts one write of the account document.
  Called<json::Value> commit_writes(json::Value writes) const;
  Called<json::Value> query(std::string_view op, json::Value value, std::uint64_t limit,
                            const std::optional<std::string>& cursor) const;

  std::string base_url_;
  Names names_;
  std::string id_token_;
  std::shared_ptr<base::http::Client> client_;
  Guard guard_;
};

}  // namespace account_sync::firestore
