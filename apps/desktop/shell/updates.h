// The update state the update commands share: a control lock with the running download's
// cancellation, one operation permit, the staged update and the view the page shows. Checking,
// downloading and installing belong to the updater; this holds what status and cancel need.
// Thread-safe; no two of its locks are ever held together.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "base/json/document.h"
#include "base/sync/gate.h"

namespace shell::updates {

struct View {
  std::string installed;
  std::optional<std::string> available;
  std::optional<std::string> notes;
  std::string stage = "unchecked";
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> checked_at;
  std::optional<std::string> error;
};

std::string to_json(const View& view);

struct Updates {
  explicit Updates(std::string installed) { view_.installed = std::move(installed); }

  std::mutex control;
  std::optional<std::stop_source> cancel;  // registered by a running download
  base::sync::Gate operation;              // held by a running check, download or installation
  std::mutex staged_lock;
  std::optional<std::string> staged;       // the downloaded package, when there is one

  View view() const {
    std::lock_guard lock(view_lock_);
    return view_;
  }
  template <class F>
  void change_view(F&& change) {
    std::lock_guard lock(view_lock_);
    change(view_);
  }

 private:
  mutable std::mutex view_lock_;
  View view_;
};

inline constexpr std::string_view kBusy = "An update operation is already running.";

// updates_cancel: stops a running download, or with no operation running drops the staged update
// and returns the view to "unchecked"; refused while a check or an installation runs.
std::expected<void, std::string> cancel(Updates& updates);

}  // namespace shell::updates
