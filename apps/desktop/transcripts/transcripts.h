// The main page's transcript-history commands for a signed-in user: `transcript_status` reports the
// history sync state, `transcript_delete` deletes a synchronised transcript record and
// `transcript_edit` records a correction; `transcript_preview`, `transcript_confirm` and
// `transcript_turn_off` offer, make and end the enrolment of this device's history in the
// account's; `transcript_page` reads a page of transcripts, from this device or (with `restore`)
// one page brought down from the account. Each checks the window, asks the account service who is
// signed in and hands the work to the transcript history; after a change it wakes the sync loop,
// which does the upload, and tells the main page that the sync status changed. Failures are the
// sync status words. The enrolment and restore commands build the account's remote per call and
// wait for the history's run gate (a sync pass in flight finishes first); the others hold no lock
// across the history's call. Task commands, any thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "apps/api/account_sync/history/history.h"
#include "apps/desktop/account/link/account.h"
#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/portable/binding.h"
#include "apps/desktop/portable/portable.h"

namespace shell::transcripts {

struct Services {
  // The process's sync object and account service, read at each call (the set-up step makes them).
  std::function<std::shared_ptr<portable::Portable>()> portable;
  std::function<std::shared_ptr<account::link::Account>()> accounts;
  // Sends the "quillo-sync" notice of a kind to the main window.
  std::function<void(std::string_view kind)> emit;
  // The history service behind the process's history, for the enrolment and the pages; null while
  // there is none.
  std::function<std::shared_ptr<account_sync::history::History>()> stored = [] { return nullptr; };
  // Where the signed-in account's remote is.
  portable::Endpoint endpoint{};
  // Brings the history's catalogue up to date with the job store before an enrolment reads it;
  // the status word on failure. Without one the enrolment answers "unavailable".
  std::function<std::expected<void, std::string>(history::History&)> observe = {};
};

Operations operations(Services services);

}  // namespace shell::transcripts
