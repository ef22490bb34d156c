/*
 * Finds each account's document, lends out the cached documents and keeps the small tables that
 * tell whether work begun earlier still counts. A caller reads `ticket` before its work and hands
 * it to `current` later; `suspend` raises the ticket in between, so the old work ends superseded.
 * The source mark plays a like part for projections, as a pair of epoch and revision. `state` and
 * `catalog` take no lock and rely on the caller holding the history mutex, whereas `status` locks
 * it itself and must not be called with it held.
 */
#include "apps/api/account_sync/history/history.h"

#include "base/sha256.h"

namespace account_sync::history {

History::History(std::filesystem::path root, std::filesystem::path accounts, std::shared_ptr<base::Clock> clock)
    : root_(std::move(root)), accounts_(std::move(accounts)), clock_(std::move(clock)) {}

std::shared_ptr<History> History::open_with_accounts(std::filesystem::path root, std::filesystem::path accounts,
                                                     std::shared_ptr<base::Clock> clock) {
  // The constructor is private, which std::make_shared could not reach.
  return std::shared_ptr<History>(new History(std::move(root), std::move(accounts), std::move(clock)));
}

std::string History::name(const sync::AccountRef& account) {
  std::string bytes = account.project_id;
  // The zero byte keeps the two parts apart: without it, project "p" with uid "xu" and project
  // "px" with uid "u" would both hash "pxu".
  bytes.push_back('\0');
  bytes += account.uid;
  return base::sha256_hex(bytes);
}

std::filesystem::path History::path(const sync::AccountRef& account) const {
  std::string project;
  // Other characters are dropped, not replaced, so "My_Project-7" becomes "yroject-7". Dots and
  // slashes go too, so a project id adds at most one folder to the path.
  for (char c : account.project_id)
    if (c == '-' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) project.push_back(c);
  const std::string user = base::sha256_hex(account.uid).substr(0, 32);
  return (project.empty() ? accounts_ : accounts_ / project) / user / "history.json";
}

sync::RemoteResult<history_disk::Lease<State>> History::state(const sync::AccountRef& account) {
  return history_disk::Lease<State>::open(states_, path(account));
}

sync::RemoteResult<void> History::save(const sync::AccountRef&, history_disk::Lease<State>& lease) {
  // Every change of the rows but the clearing's (which settles its own) saves here, so a refused
  // edit the user deleted, or whose rows were cleared, is counted no longer.
  if (lease->refused_edits.size() != 0) lease.edit().drop_refused_edits_without_row();
  return lease.save();
}

sync::RemoteResult<history_disk::Lease<Catalog>> History::catalog() {
  auto lease = history_disk::Lease<Catalog>::open(catalogs_, root_ / "catalog.json");
  if (!lease) return lease;
  // A nil device id marks a catalogue that has none yet. The new id is saved before the lease goes
  // out, so no caller can build records on an id that failed to reach the disk.
  if (lease->get().device == base::Uuid{}) {
    lease->edit().device = base::Uuid::v4();
    if (auto saved = lease->save(); !saved) return std::unexpected(saved.error());
  }
  return lease;
}

std::uint64_t History::ticket(const sync::AccountRef& account) const {
  const auto key = name(account);
  std::lock_guard lock(tickets_mutex_);
  auto it = tickets_.find(key);
  // An account without an entry reads 0. The first `suspend` creates the entry and raises it to 1,
  // so a 0 read earlier is already outdated.
  return it == tickets_.end() ? 0 : it->second;
}

sync::RemoteResult<void> History::current(const sync::AccountRef& account, std::uint64_t ticket,
                                          const std::function<bool()>& still) const {
  if (!still()) return std::unexpected(sync::RemoteError::superseded);
  // `this->` is needed because the parameter hides the method of the same name.
  if (this->ticket(account) != ticket) return std::unexpected(sync::RemoteError::superseded);
  return {};
}

sync::RemoteResult<Status> History::status(const sync::AccountRef& account) {
  std::lock_guard hold(mutex_);
  const auto document = path(account);
  auto header = history_disk::metadata<State>(document);
  if (!header) return std::unexpected(header.error());
  auto pending = history_disk::count<State>(document, "outbox", false);
  if (!pending) return std::unexpected(pending.error());
  // Rows are counted whatever their content says, so a row in the deleted state adds to the copies
  // too.
  auto copies = history_disk::count<State>(document, "rows", false);
  if (!copies) return std::unexpected(copies.error());
  auto refused = history_disk::count<State>(document, "refused_edits", false);
  if (!refused) return std::unexpected(refused.error());
  // The skipped jobs belong to the device's catalogue, so this count is the same for whichever
  // account is asked about.
  auto skipped = history_disk::count<Catalog>(root_ / "catalog.json", "skipped", false);
  if (!skipped) return std::unexpected(skipped.error());
  return Status{header->joined, *pending, *copies, header->last_success_ms, header->error, *skipped, *refused};
}

void History::suspend(const sync::AccountRef& account) {
  const auto key = name(account);
  {
    // The account joins the set before its ticket rises, so whoever reads the raised ticket
    // already finds it suspended. Suspending twice leaves the set alone but raises the ticket
    // again.
    std::lock_guard lock(suspended_mutex_);
    suspended_.insert(key);
  }
  std::lock_guard lock(tickets_mutex_);
  ++tickets_[key];
}

bool History::suspended(const sync::AccountRef& account) const {
  const auto key = name(account);
  std::lock_guard lock(suspended_mutex_);
  return suspended_.contains(key);
}

bool History::matches(const State& state, const wire::Account& account) {
  if (!account.active) return false;
  if (state.epoch != account.account_epoch) return false;
  const json::Value& transcripts = account.consent.transcripts;
  const json::Value* generation = json::find(transcripts, "generation");
  const auto stated = generation ? json::unsigned_value(*generation) : std::nullopt;
  // A document that states no generation counts as generation 1.
  if (state.generation != stated.value_or(1)) return false;
  const json::Value* enabled = json::find(transcripts, "enabled");
  if (!enabled || !enabled->is_boolean() || !enabled->get<bool>()) return false;
  const json::Value* history = json::find(transcripts, "history");
  const json::Value* enrollment = history ? json::find(*history, "enrollment_id") : nullptr;
  const bool named = enrollment && enrollment->is_string();
  // Both sides must agree: the same id as text, or no enrolment on either. An enrollment_id that
  // is not a string counts as none.
  if (state.enrollment) return named && enrollment->get_ref<const std::string&>() == state.enrollment->to_string();
  return !named;
}

std::optional<std::uint64_t> History::observed_revision(std::uint64_t epoch) const {
  std::lock_guard lock(mark_mutex_);
  if (mark_ && mark_->first == epoch) return mark_->second;
  return std::nullopt;
}

bool History::source_is_current(std::uint64_t epoch, std::uint64_t revision) const {
  std::lock_guard lock(mark_mutex_);
  // With no mark set this is false, as an empty optional never equals a value.
  return mark_ == std::pair{epoch, revision};
}

void History::mark_source_current(std::uint64_t epoch, std::uint64_t revision) {
  // A deletion in between means the projection just made is not trusted.
  if (epoch != source_epoch()) return;
  // The epoch may rise between the check above and this lock. The mark then carries the old epoch,
  // and a look-up with the new one does not match it.
  std::lock_guard lock(mark_mutex_);
  mark_ = std::pair{epoch, revision};
}

sync::RemoteResult<void> History::observe_at(std::uint64_t epoch, const std::vector<JobInput>& jobs) {
  return project(epoch, jobs, true);
}

sync::RemoteResult<void> History::observe_changes(std::uint64_t epoch, const std::vector<JobInput>& jobs) {
  return project(epoch, jobs, false);
}

sync::RemoteResult<wire::Record> decode(const json::Value& value) {
  auto record = wire::Record::decode(value);
  if (!record) return std::unexpected(sync::RemoteError::invalid_response);
  return std::move(*record);
}

}  // namespace account_sync::history
