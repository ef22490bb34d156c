/*
 * Turns the main page's transcript commands into calls on two services: the process's history for
 * status, delete and edit, and the stored history behind it for enrolment and pages. Each handler
 * is a chain of checks in which TRY ends the command at the first refusal, so the order of the
 * lines decides which word the page gets. Errors pass through word(), and success becomes JSON,
 * with null where there is nothing to report. operations() binds all the handlers to one shared
 * Services, whose functions are asked again on each call.
 */
#include "apps/desktop/transcripts/transcripts.h"

#include "apps/desktop/ipc/records.h"
#include "apps/desktop/ipc/security.h"
#include "apps/desktop/portable/binding.h"
#include "base/result.h"

namespace shell::transcripts {

// The arguments of the enrolment and page commands.
struct PreviewArgs {
  account_sync::history_wire::HistoryMode mode = account_sync::history_wire::HistoryMode::future_only;
};
// Both values go on to the stored history as they came; the trust text is not trimmed or compared
// here, so an exact match is for its confirm to demand.
struct ConfirmArgs {
  base::Uuid id;
  std::string trust;
};
struct PageArgs {
  std::optional<base::Uuid> after;
  bool restore = false;
};

}  // namespace shell::transcripts

namespace base::json {
// These specialisations have to stand before the handlers below: records::read<PreviewArgs> and
// its like would otherwise use the general template.
template <>
struct Record<shell::transcripts::PreviewArgs> {
  using T = shell::transcripts::PreviewArgs;
  static constexpr std::string_view name = "transcript_preview";
  static constexpr auto fields = std::make_tuple(field("mode", &T::mode));
};
template <>
struct Record<shell::transcripts::ConfirmArgs> {
  using T = shell::transcripts::ConfirmArgs;
  static constexpr std::string_view name = "transcript_confirm";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("trust", &T::trust));
};
template <>
struct Record<shell::transcripts::PageArgs> {
  using T = shell::transcripts::PageArgs;
  static constexpr std::string_view name = "transcript_page";
  // A request without "after" reads the same as one with null: both give nullopt, which goes on to
  // the history unchanged.
  static constexpr auto fields =
      std::make_tuple(field("after", &T::after, kNullWhenAbsent), field("restore", &T::restore));
};
}  // namespace base::json

namespace shell::transcripts {
namespace {

using Json = base::json::Value;
namespace stored_history = account_sync::history;

// The signed-in account as the history names it, or nothing.
std::optional<history::AccountRef> account_of(const Services& services) {
  // No account service yet and nobody signed in both end as nullopt, so callers cannot tell them
  // apart.
  auto accounts = services.accounts();
  if (!accounts) return std::nullopt;
  auto current = portable::signed_in(*accounts);
  if (!current) return std::nullopt;
  return history::AccountRef{current->first.project_id, current->first.uid};
}

// The history of a signed-in user; the word when there is none to reach.
std::expected<std::shared_ptr<history::History>, std::string> history_of(const Services& services) {
  auto portable = services.portable();
  // A missing sync object and one that holds no history give the same word.
  if (!portable || !portable->history()) return std::unexpected(std::string("unavailable"));
  return portable->history();
}

// An error with no remote cause still gets a word: the page sees "unavailable".
std::string word(const history::SyncError& error) { return portable::remote_kind(error.remote); }

// After a change: one run of the sync loop (coalescing with other requests), and the page reloads
// its sync status.
void changed(const Services& services) {
  // Without a sync object there is no loop to wake, but the page is told all the same.
  if (auto portable = services.portable()) portable->wake();
  services.emit(portable::kStatus);
}

// Being signed out is an answer here, not a refusal. The account is asked for before the history,
// so a signed-out page gets null even while there is no history, where a signed-in one gets
// "unavailable".
Answer status(const Services& services, const security::Caller& caller) {
  TRY(security::window_only(caller, "main"));
  auto account = account_of(services);
  if (!account) return nullptr;
  auto history = TRY(history_of(services));
  auto status = history->status(*account);
  if (!status) return std::unexpected(word(status.error()));
  // The history answered but holds no status for this account; the page gets null, as when signed
  // out.
  if (!*status) return nullptr;
  return base::json::to_value(**status);
}

// Arguments are read before the account is looked up, so malformed ones are refused as such even
// when nobody is signed in.
Answer remove(const Services& services, const security::Caller& caller, const Json& args) {
  TRY(security::window_only(caller, "main"));
  const auto read = TRY(records::read<records::TranscriptDelete>(args));
  auto account = account_of(services);
  if (!account) return std::unexpected(std::string("not_signed_in"));
  auto history = TRY(history_of(services));
  // Returning here skips changed(), so a delete that failed neither wakes the loop nor sends a
  // notice.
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
  // The parent is named by the page; the id that comes back is the correction's own and is what
  // the page receives as a string.
  auto id = history->edit(*account, read.parent, read.text);
  if (!id) return std::unexpected(word(id.error()));
  changed(services);
  return id->to_string();
}

// The stored history reports a bare RemoteError where the process's history wraps it in a
// SyncError; this overload lets both kinds of handler write word(x.error()).
std::string word(account_sync::sync::RemoteError error) { return portable::remote_kind(error); }

// Kept apart from history_of() because Services::stored answers null by default: a set-up without
// it can still serve status, delete and edit.
std::expected<std::shared_ptr<stored_history::History>, std::string> stored_of(const Services& services) {
  auto stored = services.stored();
  if (!stored) return std::unexpected(std::string("unavailable"));
  return stored;
}

// The catalogue brought up to date with the job store, so that an offer and its confirmation see
// the dictations finished until now.
std::expected<void, std::string> observed(const Services& services) {
  auto history = TRY(history_of(services));
  // Calling an empty std::function throws, so the missing one is turned into a word first.
  if (!services.observe) return std::unexpected(std::string("unavailable"));
  return services.observe(*history);
}

// The signed-in account's remote and the guard that tells it is still the one signed in.
struct Bound {
  // Lives for one command. The stored history is given the remote by reference, so the Bound has
  // to outlast that call.
  account_sync::sync::AccountRef account;
  std::unique_ptr<account_sync::sync::Remote> remote;
  portable::Guard still;
};
std::expected<Bound, std::string> bind(const Services& services) {
  auto accounts = services.accounts();
  // Covers only a missing account service; with a service but nobody signed in, portable::remote
  // gives the refusal.
  if (!accounts) return std::unexpected(std::string("not_signed_in"));
  auto bound = TRY(portable::remote(accounts, services.endpoint));
  account_sync::sync::AccountRef account{bound.account.project_id, bound.account.uid};
  // The guard is tied to the same account and generation the remote was built from. Asking the
  // service again here could pair a remote for one sign-in with a guard for the next.
  auto still = portable::still(accounts, bound.account, bound.generation);
  return Bound{std::move(account), std::move(bound.remote), std::move(still)};
}

// The catalogue is observed before the account is bound, so with no observe function even a
// signed-out page hears "unavailable" and not "not_signed_in".
Answer preview(const Services& services, const security::Caller& caller, const Json& args, std::stop_token stop) {
  TRY(security::window_only(caller, "main"));
  const auto read = TRY(records::read<PreviewArgs>(args));
  auto stored = TRY(stored_of(services));
  TRY(observed(services));
  auto bound = TRY(bind(services));
  auto offer = stored->preview(bound.account, *bound.remote, bound.still, read.mode, std::move(stop));
  if (!offer) return std::unexpected(word(offer.error()));
  return base::json::to_value(*offer);
}

// Observes again although the offer already did: a dictation may have finished in between, and the
// history must know of it to leave it out of what was offered.
Answer confirm(const Services& services, const security::Caller& caller, const Json& args, std::stop_token stop) {
  TRY(security::window_only(caller, "main"));
  const auto read = TRY(records::read<ConfirmArgs>(args));
  auto stored = TRY(stored_of(services));
  TRY(observed(services));
  auto bound = TRY(bind(services));
  if (auto confirmed = stored->confirm(bound.account, *bound.remote, bound.still, read.id, read.trust, std::move(stop));
      !confirmed)
    return std::unexpected(word(confirmed.error()));
  changed(services);
  return nullptr;
}

// No observation is made, so turning off works even when the job store cannot be read.
Answer turn_off(const Services& services, const security::Caller& caller, std::stop_token stop) {
  TRY(security::window_only(caller, "main"));
  auto stored = TRY(stored_of(services));
  auto bound = TRY(bind(services));
  if (auto off = stored->turn_off(bound.account, *bound.remote, bound.still, std::move(stop)); !off)
    return std::unexpected(word(off.error()));
  // Nothing is left to send: the page reloads its status, the loop is not woken.
  services.emit(portable::kStatus);
  return nullptr;
}

Answer page(const Services& services, const security::Caller& caller, const Json& args, std::stop_token stop) {
  TRY(security::window_only(caller, "main"));
  const auto read = TRY(records::read<PageArgs>(args));
  auto stored = TRY(stored_of(services));
  // A starting value that both branches replace; a branch added without assigning it would answer
  // with this error and not with an empty page.
  std::expected<stored_history::Page, account_sync::sync::RemoteError> page =
      std::unexpected(account_sync::sync::RemoteError::storage_failed);
  // Only this branch needs an account and the network, so only here can the page be refused with
  // "not_signed_in"; it does not ask whether the device is enrolled.
  if (read.restore) {
    auto bound = TRY(bind(services));
    page = stored->restore(bound.account, *bound.remote, bound.still, read.after, std::move(stop));
  } else {
    // What this device holds, without the network: the account's rows, or the kept copies with
    // nobody signed in.
    std::optional<account_sync::sync::AccountRef> account;
    if (auto accounts = services.accounts()) {
      if (auto current = portable::signed_in(*accounts))
        account = account_sync::sync::AccountRef{current->first.project_id, current->first.uid};
    }
    page = stored->local_page(account, read.after);
  }
  if (!page) return std::unexpected(word(page.error()));
  // The body is JSON text; parsing it gives the page an object and not a quoted string.
  return Json::parse(page->body());
}

}  // namespace

// Each lambda holds the shared pointer, so Services lives as long as any operation does. Whatever
// its functions capture by reference or by this must live as long too.
Operations operations(Services services) {
  auto shared = std::make_shared<const Services>(std::move(services));
  Operations ops;
  ops["transcript_status"] = [shared](const security::Caller& c, const Json&) { return status(*shared, c); };
  ops["transcript_delete"] = [shared](const security::Caller& c, const Json& a) { return remove(*shared, c, a); };
  ops["transcript_edit"] = [shared](const security::Caller& c, const Json& a) { return edit(*shared, c, a); };
  // The handlers that can reach the remote take a stop token and pass it down; status, delete and
  // edit have none.
  ops["transcript_preview"] = [shared](const security::Caller& c, const Json& a, std::stop_token stop) {
    return preview(*shared, c, a, std::move(stop));
  };
  ops["transcript_confirm"] = [shared](const security::Caller& c, const Json& a, std::stop_token stop) {
    return confirm(*shared, c, a, std::move(stop));
  };
  ops["transcript_turn_off"] = [shared](const security::Caller& c, const Json&, std::stop_token stop) {
    return turn_off(*shared, c, std::move(stop));
  };
  ops["transcript_page"] = [shared](const security::Caller& c, const Json& a, std::stop_token stop) {
    return page(*shared, c, a, std::move(stop));
  };
  return ops;
}

}  // namespace shell::transcripts
