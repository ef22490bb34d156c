// An in-memory `sync::Remote` for the engine's and history's tests: the account's documents in the
// Firestore layout (names and plain fields of the document codec), read and written with the same
// decoders and the same commit planning as the Firestore remote, without HTTP. A commit is atomic
// under the fake's lock, so it never meets contention. Failures can be injected per call.
// Thread-safe.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "apps/api/account_sync/firestore/codec.h"
#include "apps/api/account_sync/sync/remote.h"

namespace account_sync::testing {

class RemoteFake final : public sync::Remote {
 public:
  explicit RemoteFake(std::string uid, std::string project_id = "demo-project");

  sync::RemoteResult<std::optional<wire::Account>> account() override;
  sync::RemoteResult<wire::Account> create_account() override;
  sync::RemoteResult<std::optional<wire::Account>> set_consent(const wire::Consent& next) override;
  sync::RemoteResult<std::vector<wire::Record>> records() override;
  sync::RemoteResult<sync::HistoryPage> history_page(const std::optional<base::Uuid>& after) override;
  sync::RemoteResult<wire::Decision> commit(const wire::Operation& operation) override;

  // The next operations called fail with these codes, one each, before they read anything.
  void fail_next(sync::RemoteError error);
  // A document's plain fields by full name, and writing one as another device would.
  std::optional<json::Value> document(const std::string& name) const;
  void put(const std::string& name, json::Value fields);
  const firestore::Names& names() const { return names_; }
  // How many commits wrote documents.
  std::size_t writes() const;

 private:
  std::optional<sync::RemoteError> injected();
  const json::Value* find(const std::string& name) const;
  std::optional<wire::Account> read_account() const;

  firestore::Names names_;
  mutable std::mutex mutex_;
  std::map<std::string, json::Value> documents_;
  std::deque<sync::RemoteError> failures_;
  std::size_t writes_ = 0;
};

}  // namespace account_sync::testing
