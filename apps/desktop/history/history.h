// The transcript history as the desktop reaches it: the local copies of every account's
// transcripts, their synchronisation with the account's cloud documents, and its record of which
// job-store revision it has turned into transcript records. The history store itself arrives with
// the history sync; until then the application has none: the data commands find nothing to clear,
// the sync loop does no history step and the transcript commands find nobody signed in.
//
// Each call blocks on disk I/O and on the history's own lock (a sync pass or transcript command in
// flight finishes first); any thread. Failures of the clearing calls are sentences for the log,
// never shown as they are: the callers answer with their own words. Failures of the sync calls are
// sync error kinds, which the callers turn into their status words.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/api/account_sync/sync/remote.h"
#include "apps/api/transcription/job.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace shell::history {

// The account a history call works on: project id and uid.
struct AccountRef {
  std::string project_id;
  std::string uid;
  friend bool operator==(const AccountRef&, const AccountRef&) = default;
};

// A sync failure: a remote failure code, or a kind that has no remote word (nothing).
struct SyncError {
  std::optional<account_sync::sync::RemoteError> remote;
  friend bool operator==(const SyncError&, const SyncError&) = default;
};
template <class T>
using Synced = std::expected<T, SyncError>;

// An account's history sync status, returned to the main page as it is.
struct Status {
  bool joined = false;
  std::uint64_t pending = 0;  // records waiting to be sent
  std::uint64_t copies = 0;
  std::uint64_t not_synced = 0;  // finished jobs whose transcript did not pass validation
  std::optional<std::uint64_t> last_success_ms;
  std::optional<std::string> error;
  std::uint64_t refused_edits = 0;  // the user's edits the cloud refused for good
  friend bool operator==(const Status&, const Status&) = default;
};

// The rows and outbox entries of an account's history document.
struct Copies {
  std::uint64_t rows = 0;
  std::uint64_t outbox = 0;
};

// A job handed to the history, with its recording's creation time.
struct ObservedJob {
  transcription::Job job;
  std::uint64_t recording_created_at_ms = 0;
};

// True while the account a remote was built for is still the signed-in one.
using Guard = std::function<bool()>;

class History {
 public:
  virtual ~History() = default;
  // Empties every account's local history (catalogue, kept copies, account states): each is left
  // unjoined.
  virtual std::expected<void, std::string> clear_local_history() = 0;
  // Removes the local transcripts recorded before `before_ms` from every account's history and
  // keeps them out of future uploads.
  virtual std::expected<void, std::string> clear_local_before(std::uint64_t before_ms) = 0;

  // ---- synchronisation ----
  // Nothing when the history holds no readable state for the account.
  virtual Synced<std::optional<Status>> status(const AccountRef& account) = 0;
  // One synchronisation pass with `remote`, whose requests fail once `guard` answers no.
  virtual Synced<void> run(const AccountRef& account, account_sync::sync::Remote& remote, Guard guard) = 0;
  virtual void suspend(const AccountRef& account) = 0;
  // Suspends the account's work, then marks it not joined and forgets its enrolment.
  virtual Synced<void> detach(const AccountRef& account) = 0;
  virtual Synced<Copies> copies(const AccountRef& account) = 0;
  virtual Synced<void> keep_copies(const AccountRef& account) = 0;
  virtual Synced<void> remove_copies(const AccountRef& account) = 0;
  virtual Synced<void> fence(const AccountRef& account, bool everywhere) = 0;
  // Deletes a transcript record, keeping its ancestry for synchronisation.
  virtual Synced<void> remove(const AccountRef& account, const base::Uuid& id) = 0;
  // Records a corrected transcript and answers its new id.
  virtual Synced<base::Uuid> edit(const AccountRef& account, const base::Uuid& parent, const std::string& text) = 0;

  // ---- what the history has seen of the job store ----
  // Changes when the history wants every job again (for example after its files were replaced).
  virtual std::uint64_t source_epoch() = 0;
  virtual bool source_is_current(std::uint64_t epoch, std::uint64_t revision) = 0;
  // The job-store revision last marked current for `epoch`, if any.
  virtual std::optional<std::uint64_t> observed_revision(std::uint64_t epoch) = 0;
  // The jobs changed since the observed revision, oldest first.
  virtual Synced<void> observe_changes(std::uint64_t epoch, const std::vector<ObservedJob>& jobs) = 0;
  // Every job of the store.
  virtual Synced<void> observe_at(std::uint64_t epoch, const std::vector<ObservedJob>& jobs) = 0;
  virtual void mark_source_current(std::uint64_t epoch, std::uint64_t revision) = 0;
};

}  // namespace shell::history

namespace base::json {
template <>
struct Record<shell::history::Status> {
  using T = shell::history::Status;
  static constexpr std::string_view name = "history_status";
  static constexpr auto fields =
      std::make_tuple(field("joined", &T::joined), field("pending", &T::pending), field("copies", &T::copies),
                      field("last_success_ms", &T::last_success_ms, kNullWhenAbsent),
                      field("error", &T::error, kNullWhenAbsent), field("not_synced", &T::not_synced),
                      // Absent from replies written before edits could be refused: none then.
                      field("refused_edits", &T::refused_edits, kDefaultWhenAbsent | kMayOmitInArray));
};
}  // namespace base::json
