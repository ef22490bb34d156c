// A remote that hands every call on to another one, and lets a test act on each commit's answer
// before the caller sees it (a process killed between the cloud's answer and the state save). The
// forwarded remote is shared: a command owns what it is given, the test keeps its own. Thread-safe
// as far as the forwarded remote is.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "apps/api/account_sync/sync/remote.h"

namespace account_sync::testing {

class Forward final : public sync::Remote {
 public:
  explicit Forward(std::shared_ptr<sync::Remote> to, std::function<void(const wire::Decision&)> after_commit = {})
      : to_(std::move(to)), after_commit_(std::move(after_commit)) {}
  sync::RemoteResult<std::optional<wire::Account>> account() override { return to_->account(); }
  sync::RemoteResult<wire::Account> create_account() override { return to_->create_account(); }
  sync::RemoteResult<std::optional<wire::Account>> set_consent(const wire::Consent& next) override {
    return to_->set_consent(next);
  }
  sync::RemoteResult<std::vector<wire::Record>> records() override { return to_->records(); }
  sync::RemoteResult<sync::HistoryPage> history_page(const std::optional<base::Uuid>& after) override {
    return to_->history_page(after);
  }
  sync::RemoteResult<wire::Decision> commit(const wire::Operation& op) override {
    auto decision = to_->commit(op);
    if (decision && after_commit_) after_commit_(*decision);
    return decision;
  }

 private:
  std::shared_ptr<sync::Remote> to_;
  std::function<void(const wire::Decision&)> after_commit_;
};

}  // namespace account_sync::testing
