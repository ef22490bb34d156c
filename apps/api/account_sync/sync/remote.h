// The engine's remote interface and its failure codes. The engine reaches the cloud only through
// `Remote`, built for one task with a fresh ID token; every operation blocks until its requests
// end and fails with a `RemoteError`. Implementations say which threads they may be used from.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/api/account_sync/wire/account.h"
#include "apps/api/account_sync/wire/consent.h"
#include "apps/api/account_sync/wire/operation.h"
#include "apps/api/account_sync/wire/record.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace account_sync::sync {

enum class RemoteError : std::uint8_t {
  offline,
  busy,
  permission_denied,
  reauth_required,
  superseded,
  invalid_response,
  storage_failed,
};

// The code as its JSON string, and back; any other string reads as nothing.
std::string_view error_name(RemoteError error);
std::optional<RemoteError> parse_remote_error(std::string_view name);

// The signed-in account every per-account operation of the history takes.
struct AccountRef {
  std::string project_id;
  std::string uid;
};

template <class T>
using RemoteResult = std::expected<T, RemoteError>;

// One page of transcript records, in ascending order of document name; `next` is the last record's
// id when the page is full.
struct HistoryPage {
  std::vector<wire::Record> records;
  std::optional<base::Uuid> next;
};

class Remote {
 public:
  virtual ~Remote() = default;
  // The account, or nothing when its document does not exist.
  [[nodiscard]] virtual RemoteResult<std::optional<wire::Account>> account() = 0;
  // The account as stored after creating it (or finding it created).
  [[nodiscard]] virtual RemoteResult<wire::Account> create_account() = 0;
  // The account as stored after the change, or nothing when the change was not applied.
  [[nodiscard]] virtual RemoteResult<std::optional<wire::Account>> set_consent(const wire::Consent& next) = 0;
  // Every settings and dictionary record of the account.
  [[nodiscard]] virtual RemoteResult<std::vector<wire::Record>> records() = 0;
  // One page of transcript records after `after`.
  [[nodiscard]] virtual RemoteResult<HistoryPage> history_page(const std::optional<base::Uuid>& after) = 0;
  // Writes one outbox operation atomically on the revision it was based on, or says why not.
  [[nodiscard]] virtual RemoteResult<wire::Decision> commit(const wire::Operation& operation) = 0;
};

}  // namespace account_sync::sync

// A remote error's stored form: its JSON word.
template <>
struct base::json::Enum<account_sync::sync::RemoteError> {
  static constexpr std::array<std::string_view, 7> names = {
      "offline", "busy", "permission_denied", "reauth_required", "superseded", "invalid_response", "storage_failed"};
};
