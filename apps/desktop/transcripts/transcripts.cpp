#include "apps/desktop/transcripts/transcripts.h"

#include "apps/desktop/ipc/records.h"
#include "apps/desktop/ipc/security.h"
#include "apps/desktop/portable/binding.h"
#include "base/result.h"

namespace shell::transcripts {
namespace {

using Json = base::json::Value;

// The signed-in account as the history names it, or nothing.
std::optional<history::AccountRef> account_of(const Services& services) {
  auto accounts = services.accounts();
  if (!accounts) return std::nullopt;
  auto current = portable::signed_in(*accounts);
  if (!current) return std::nullopt;
  return history::AccountRef{current->first.project_id, current->first.uid};
}

// The history of a signed-in user; the word when there is none to reach.
std::expected<std::shared_ptr<history::History>, std::string> history_of(const Services& services) {
  auto portable = services.portable();
  if (!portable || !portable->history()) return std::unexpected(std::string("unavailable"));
  return portable->history();
}

std::string word(const history::SyncError& error) { return portable::remote_kind(error.remote); }

// After a change: one run of the sync loop (coalescing with other requests), and the page reloads
// its sync status.
void changed(const Services& services) {
  if (auto portable = services.portable()) portable->wake();
  services.emit(portable::kStatus);
}

Answer status(const Services& services, const security::Caller& caller) {
  TRY(security::window_only(caller, "main"));
  auto account = account_of(services);
  if (!account) return nullptr;
  auto history = TRY(history_of(services));
  auto status = history->status(*account);
  if (!status) return std::unexpected(word(status.error()));
  if (!*status) return nullptr;
  return base::json::to_value(**status);
}

Answer remove(const Services& services, const security::Caller& caller, const Json& args) {
  TRY(security::window_only(caller, "main"));
  const auto read = TRY(records::read<records::TranscriptDelete>(args));
  auto account = account_of(services);
  if (!account) return std::unexpected(std::string("not_signed_in"));
  auto history = TRY(history_of(services));
  if (auto removed = history->remove(*account, read.id); !removed) return std::unexpected(word(removed.error()));
  changed(services);
  return nullptr;
}

Answer edit(const Services& services, const security::Caller& caller, const Json& args) {
  TRY(security::window_only(caller, "main"));
  const auto read = TRY(records::read<records::TranscriptEdit>(args));
  auto account = account_of(services);
  if (!account) return std::unexpected(std::string("not_signed_in"));
  auto history = TRY(history_of(services));
  auto id = history->edit(*account, read.parent, read.text);
  if (!id) return std::unexpected(word(id.error()));
  changed(services);
  return id->to_string();
}

}  // namespace

Operations operations(Services services) {
  auto shared = std::make_shared<const Services>(std::move(services));
  Operations ops;
  ops["transcript_status"] = [shared](const security::Caller& c, const Json&) { return status(*shared, c); };
  ops["transcript_delete"] = [shared](const security::Caller& c, const Json& a) { return remove(*shared, c, a); };
  ops["transcript_edit"] = [shared](const security::Caller& c, const Json& a) { return edit(*shared, c, a); };
  return ops;
}

}  // namespace shell::transcripts
