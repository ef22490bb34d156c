// The main page's transcript-history commands for a signed-in user: `transcript_status` reports the
// history sync state, `transcript_delete` deletes a synchronised transcript record and
// `transcript_edit` records a correction. Each checks the window, asks the account service who is
// signed in and hands the work to the transcript history; after a change it wakes the sync loop,
// which does the upload, and tells the main page that the sync status changed. Failures are the
// sync status words. The commands hold no lock across the history's call; task commands, any thread.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "apps/desktop/account/link/account.h"
#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/portable/portable.h"

namespace shell::transcripts {

struct Services {
  // The process's sync object and account service, read at each call (the set-up step makes them).
  std::function<std::shared_ptr<portable::Portable>()> portable;
  std::function<std::shared_ptr<account::link::Account>()> accounts;
  // Sends the "quillo-sync" notice of a kind to the main window.
  std::function<void(std::string_view kind)> emit;
};

Operations operations(Services services);

}  // namespace shell::transcripts
