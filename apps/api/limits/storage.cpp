/*
 * Measures folders on disk and decides whether an upload of a given size still fits the storage
 * limits. StorageBudget::reserve first tries admit_cached, which works from samples in the ledger,
 * then may wait for a first background walk, and last walks the disk itself. An admitted upload
 * holds a Reservation whose destruction calls release, moving its bytes into counters that
 * Ledger::bounded adds to older samples. Where locks nest, the order is reserve_lock_,
 * reservations_mutex_, ledger_mutex_, included_mutex_. Background walks run through refresher_,
 * one at a time, and update the same samples.
 */
#include "apps/api/limits/storage.h"
#include "apps/api/transcription/error.h"

#include <cerrno>
#include <optional>
#include <set>
#include <unordered_map>

#include "apps/api/limits/errors.h"
#include "apps/api/limits/storage/file_identity.h"
#include "base/fs/folder.h"
#include "base/fs/status.h"

namespace limits::storage {
namespace {

using file_identity::Identity;
using IdentityMap = std::unordered_map<Identity, std::uint64_t, file_identity::Hash>;

constexpr std::string_view kBudgetReached =
    "Storage budget reached; export/delete history or raise the configured budget before retrying. Saved audio "
    "is retained.";
constexpr std::string_view kAlreadyUploading = "This recording is already uploading; query its ID before retrying.";

transcription::ApiError storage_error() {
  return transcription::failure(transcription::ErrorCode::storage_failed,
                          "Storage operation failed; check free space and data-directory permissions. Retained "
                          "audio is not removed.",
                          transcription::Retry::yes);
}

// Sums stop at UINT64_MAX, so a huge total or request can't wrap round to a small number that
// would seem to fit.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
std::uint64_t mul(std::uint64_t a, std::uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// The components of a path without empty ones (a trailing separator adds one).
std::vector<std::string> components(const Path& p) {
  std::vector<std::string> out;
  for (const auto& c : p)
    if (!c.empty()) out.push_back(c.string());
  return out;
}

// Adds `bytes` for a file, or only its growth over the largest size seen for the same linked file.
std::uint64_t growth(IdentityMap& seen, const std::optional<Identity>& id, std::uint64_t bytes) {
  // Without an identity the full size counts. With one, sizes of 100, 100 and 150 for the same
  // file add 100, 0 and 50.
  if (!id) return bytes;
  auto& largest = seen[*id];
  if (bytes <= largest) return 0;
  std::uint64_t grown = bytes - largest;
  largest = bytes;
  return grown;
}

class Walk {
 public:
  Walk(const std::vector<Path>& paths, const std::optional<Path>& audio) : audio_(audio) {
    std::set<Path> sorted(paths.begin(), paths.end());
    for (const auto& p : sorted) {
      paths_.push_back(p);
      path_parts_.push_back(components(p));
      result_[p] = Usage{};
    }
    // One identity map per path, so a linked file found under two paths counts once in each.
    ids_.resize(paths_.size());
    if (audio_) audio_parts_ = components(*audio_);
  }

  std::expected<std::pair<Measurement, std::uint64_t>, transcription::ApiError> run() {
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      bool nested = false;
      // A path inside another one is left to the outer walk, whose entries account credits to
      // both. Walking the two separately would count the inner entries twice.
      for (std::size_t j = 0; j < paths_.size(); ++j)
        if (j != i && path_parts_[i] != path_parts_[j] && starts_with(paths_[i], paths_[j])) nested = true;
      if (nested) continue;
      if (auto walked = walk(paths_[i]); !walked) {
        base::fs::log_cause("storage budget: measuring failed", walked.error());
        return std::unexpected(storage_error());
      }
    }
    return std::pair{std::move(result_), audio_total_};
  }

 private:
  base::fs::Result<void> walk(const Path& top) {
    using base::fs::EntryType;
    std::vector<Path> stack{top};
    while (!stack.empty()) {
      Path dir = std::move(stack.back());
      stack.pop_back();
      auto entries = base::fs::list_dir(dir);
      if (!entries) {
        if (entries.error().code == ENOENT) continue;  // vanished or never there: empty
        return std::unexpected(std::move(entries).error());
      }
      for (const auto& e : *entries) {
        Path entry = dir / e.name;
        std::optional<base::fs::Status> st;
        EntryType type = e.type;
        // Status is read from the entry itself and not from a link's target, so links aren't
        // followed and add one entry with no bytes. Directories known from the listing need no
        // status call.
        if (type == EntryType::unknown || type == EntryType::regular) {
          // Gone since the listing: counted as an entry of no size.
          auto found = base::fs::link_status_if_present(entry);
          if (!found) return std::unexpected(std::move(found).error());
          st = *found;
          if (st)
            type = st->type == base::fs::FileType::directory ? EntryType::directory
                   : st->type == base::fs::FileType::regular ? EntryType::regular
                                                             : EntryType::symlink;
        }
        std::uint64_t bytes = 0;
        std::optional<Identity> id;
        if (type == EntryType::directory) {
          stack.push_back(entry);
        } else if (type == EntryType::regular && st) {
          bytes = st->size;
          // A file with one link can't turn up again under another name, so just files with two or
          // more need an identity.
          if (st->links >= 2) id = Identity{st->device, static_cast<unsigned __int128>(st->inode)};
        }
        account(entry, bytes, id);
      }
    }
    return {};
  }

  void account(const Path& entry, std::uint64_t bytes, const std::optional<Identity>& id) {
    auto parts = components(entry);
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      const auto& prefix = path_parts_[i];
      // Only deeper entries match, so a path isn't counted in its own usage. For /data, the entry
      // /data/a adds one and /database/a adds nothing, as whole components are compared.
      if (parts.size() <= prefix.size() || !std::equal(prefix.begin(), prefix.end(), parts.begin())) continue;
      Usage& u = result_[paths_[i]];
      u.entries = add(u.entries, 1);
      u.bytes = add(u.bytes, growth(ids_[i], id, bytes));
    }
    // Audio sits exactly three levels below the audio folder, as in recordings/x/audio.wav. A
    // separate identity map keeps this total independent of the per-path counts.
    if (!audio_ || parts.size() != audio_parts_.size() + 3 ||
        !std::equal(audio_parts_.begin(), audio_parts_.end(), parts.begin()))
      return;
    const std::string& kind = parts[audio_parts_.size()];
    const std::string& file = parts[audio_parts_.size() + 2];
    if ((kind == "recordings" || kind == "native-recordings") &&
        (file == "audio" || file == "audio.wav" || file == "prepared.pcm"))
      audio_total_ = add(audio_total_, growth(audio_ids_, id, bytes));
  }

  std::optional<Path> audio_;
  std::vector<std::string> audio_parts_;
  std::vector<Path> paths_;
  std::vector<std::vector<std::string>> path_parts_;
  std::vector<IdentityMap> ids_;
  IdentityMap audio_ids_;
  Measurement result_;
  std::uint64_t audio_total_ = 0;
};

}  // namespace

// Compares components and not characters, so /a/bc isn't under /a/b. A path is under itself, and
// an absolute path is never under a relative one.
bool starts_with(const Path& path, const Path& prefix) {
  auto p = components(path);
  auto q = components(prefix);
  if (path.is_absolute() != prefix.is_absolute() || q.size() > p.size()) return false;
  return std::equal(q.begin(), q.end(), p.begin());
}

std::expected<std::pair<Measurement, std::uint64_t>, transcription::ApiError> measure_detail(
    const std::vector<Path>& paths, const std::optional<Path>& audio_folder) {
  return Walk(paths, audio_folder).run();
}

std::expected<Measurement, transcription::ApiError> measure(const std::vector<Path>& paths) {
  auto detail = measure_detail(paths, std::nullopt);
  if (!detail) return std::unexpected(std::move(detail).error());
  return std::move(detail->first);
}

std::expected<StorageUsage, transcription::ApiError> usage(const Path& data, const Path& models, const Path& state) {
  // The data folder is passed as the audio folder too, so the audio bytes are a part of the data
  // bytes and not an extra amount.
  auto detail = measure_detail({data, models, state}, data);
  if (!detail) return std::unexpected(std::move(detail).error());
  auto& m = detail->first;
  return StorageUsage{m[data].bytes, m[models].bytes, m[state].bytes, detail->second};
}

// ---- Ledger ----

void Ledger::record(std::uint64_t walk_epoch, std::uint64_t bytes_mark, std::uint64_t count_mark,
                    const Measurement& m) {
  for (const auto& [path, u] : m) {
    auto it = samples.find(path);
    // Keeps the sample of a walk that began later: if walk 5 has recorded a path, a slower walk 4
    // finishing afterwards leaves it alone.
    if (it != samples.end() && it->second.epoch >= walk_epoch) continue;
    samples[path] = Sample{walk_epoch, u, bytes_mark, count_mark};
  }
}

// Gives an upper estimate: what was released since the sample's marks may have reached the disk
// unseen, so it is added. A sample of 100 bytes followed by a release of 30 yields 130 bytes and
// four more entries; a path without a sample yields nothing.
std::optional<Usage> Ledger::bounded(const Path& path) const {
  auto it = samples.find(path);
  if (it == samples.end()) return std::nullopt;
  const Sample& s = it->second;
  Usage u = s.usage;
  if (released_bytes >= s.released_bytes_mark) u.bytes = add(u.bytes, released_bytes - s.released_bytes_mark);
  if (released_count >= s.released_count_mark)
    u.entries = add(u.entries, mul(4, released_count - s.released_count_mark));
  return u;
}

// ---- Reservation ----

Reservation& Reservation::operator=(Reservation&& other) noexcept {
  // The old reservation must be released before its key is overwritten, and the self check keeps
  // an assignment to itself from releasing a live one. Moving budget_ empties the source, whose
  // destructor then does nothing.
  if (this != &other) {
    if (budget_) budget_->release(key_);
    key_ = std::move(other.key_);
    budget_ = std::move(other.budget_);
  }
  return *this;
}

Reservation::~Reservation() {
  if (budget_) budget_->release(key_);
}

// ---- StorageBudget ----

std::shared_ptr<StorageBudget> StorageBudget::create(Path root, const Limits& limits,
                                                     std::shared_ptr<base::Clock> clock) {
  // Must be owned by a shared_ptr, since reserve gives each Reservation one through
  // shared_from_this.
  std::shared_ptr<StorageBudget> b(new StorageBudget(clock));
  b->root_ = std::move(root);
  b->limits_ = limits;
  b->clock_ = std::move(clock);
  b->uploads_ = std::make_shared<base::sync::Semaphore>(limits.upload_concurrency);
  return b;
}

StorageBudget::StorageBudget(std::shared_ptr<base::Clock> clock)
    : refresher_(std::move(clock), "storage budget refresh") {}

void StorageBudget::include(Path path) {
  // A path under the root is already in the root's total, so listing it would count its files
  // twice; the refresh is requested all the same.
  if (!starts_with(path, root_)) {
    std::lock_guard g(included_mutex_);
    if (std::find(included_.begin(), included_.end(), path) == included_.end()) included_.push_back(std::move(path));
  }
  refresh(base::Clock::Duration::zero());
}

void StorageBudget::refresh(base::Clock::Duration delay) {
  {
    std::lock_guard g(ledger_mutex_);
    // A request made while a walk is pending or running just sets a flag, and its own delay is
    // dropped in favour of the scheduled one.
    if (ledger_.refreshing) {
      ledger_.refresh_again = true;
      return;
    }
    ledger_.refreshing = true;
  }
  refresher_.after(delay, [this, delay](std::stop_token) { refresh_task(delay); });
}

void StorageBudget::refresh_task(base::Clock::Duration delay) {
  refresh_walk();
  {
    std::lock_guard g(ledger_mutex_);
    if (!ledger_.refresh_again) {
      ledger_.refreshing = false;
      return;
    }
  }
  // Requests that came during the walk coalesce into one more walk, after the same delay.
  refresher_.after(delay, [this, delay](std::stop_token) { refresh_task(delay); });
}

void StorageBudget::refresh_walk() {
  std::vector<Path> paths;
  std::uint64_t epoch, bytes_mark, count_mark;
  {
    std::lock_guard g(ledger_mutex_);
    for (const auto& [path, sample] : ledger_.samples) paths.push_back(path);
    // The epoch and release marks are taken together before the walk, so a release during it
    // counts as newer than the sample and the estimate errs on the high side.
    epoch = ++ledger_.epoch;
    ledger_.refresh_again = false;
    bytes_mark = ledger_.released_bytes;
    count_mark = ledger_.released_count;
  }
  paths.push_back(root_);
  {
    std::lock_guard g(included_mutex_);
    paths.insert(paths.end(), included_.begin(), included_.end());
  }
  auto m = measure(paths);
  if (m) {
    std::lock_guard g(ledger_mutex_);
    ledger_.record(epoch, bytes_mark, count_mark, *m);
  }
  // Set after a failed walk as well, so a thread waiting in first_walk wakes up.
  walked_.set(epoch);
}

// Reads reservations_ without locking, so the caller must hold reservations_mutex_.
std::uint64_t StorageBudget::reserved_under(const Path& scope) const {
  std::uint64_t sum = 0;
  for (const auto& [key, bytes] : reservations_)
    if (starts_with(key, scope)) sum = add(sum, bytes);
  return sum;
}

bool StorageBudget::admit_cached(const Path& scope, const Path& key, std::uint64_t bytes) {
  std::lock_guard r(reservations_mutex_);
  // False here doesn't refuse the upload: a key already reserved, like a missing sample, is left
  // to the measured path in reserve, which has the message for it.
  if (reservations_.count(key)) return false;
  std::lock_guard l(ledger_mutex_);
  std::vector<Path> included;
  {
    std::lock_guard g(included_mutex_);
    included = included_;
  }
  auto root = ledger_.bounded(root_);
  if (!root) return false;
  Usage total = *root;
  for (const auto& p : included) {
    auto u = ledger_.bounded(p);
    if (!u) return false;
    total.bytes = add(total.bytes, u->bytes);
    total.entries = add(total.entries, u->entries);
  }
  auto in_scope = ledger_.bounded(scope);
  if (!in_scope) return false;
  std::uint64_t reserved = 0;
  for (const auto& [k, b] : reservations_) reserved = add(reserved, b);
  const std::uint64_t reserved_scope = reserved_under(scope);
  // Each reservation, this one included, counts as four entries, and the entry limit is strict:
  // with a limit of 50,000 and none reserved, 49,995 entries give 49,999 and fit, while 49,996
  // don't. The byte limits may be met exactly.
  const bool fits = add(add(total.bytes, reserved), bytes) <= limits_.storage_bytes &&
                    add(add(in_scope->bytes, reserved_scope), bytes) <= limits_.device_storage_bytes &&
                    add(total.entries, mul(4, reservations_.size() + 1)) < limits_.max_storage_entries &&
                    in_scope->entries < limits_.max_storage_entries;
  if (!fits) return false;
  reservations_[key] = bytes;
  return true;
}

// True means a walk has ended and the cache is worth asking again. It waits just when the scope is
// the root or an included path, which a first walk covers, and while the root has no sample yet.
bool StorageBudget::first_walk(const Path& scope) {
  const std::uint64_t seen = walked_.read().version;  // interest registered before the ledger is read
  bool covered = components(scope) == components(root_);
  {
    std::lock_guard g(included_mutex_);
    for (const auto& p : included_)
      if (components(scope) == components(p)) covered = true;
  }
  bool wait;
  {
    std::lock_guard g(ledger_mutex_);
    wait = covered && ledger_.refreshing && !ledger_.samples.count(root_);
  }
  if (!wait) return false;
  (void)walked_.changed_after(seen, {});
  return true;
}

std::expected<Reservation, transcription::ApiError> StorageBudget::reserve(Path key, const Path& scope,
                                                                           std::uint64_t bytes) {
  // Lets one caller through at a time, so callers that miss the cache don't all walk the disk
  // together.
  std::lock_guard serial(reserve_lock_);
  if (admit_cached(scope, key, bytes) || (first_walk(scope) && admit_cached(scope, key, bytes))) {
    refresh(std::chrono::seconds(2));
    return Reservation(std::move(key), shared_from_this());
  }

  std::vector<Path> included;
  {
    std::lock_guard g(included_mutex_);
    included = included_;
  }
  std::uint64_t epoch, bytes_mark, count_mark;
  {
    std::lock_guard g(ledger_mutex_);
    epoch = ++ledger_.epoch;
    ledger_.refresh_again = false;
    bytes_mark = ledger_.released_bytes;
    count_mark = ledger_.released_count;
  }
  std::vector<Path> paths{root_, scope};
  paths.insert(paths.end(), included.begin(), included.end());
  auto m = measure(paths);
  if (!m) return std::unexpected(std::move(m).error());
  Usage total = (*m)[root_];
  for (const auto& p : included) {
    total.bytes = add(total.bytes, (*m)[p].bytes);
    total.entries = add(total.entries, (*m)[p].entries);
  }
  const Usage in_scope = (*m)[scope];

  // Taken after the walk and kept to the end, so releases don't wait for the disk, and the sum,
  // the check and the insertion see the same reservations.
  std::lock_guard r(reservations_mutex_);
  {
    std::lock_guard l(ledger_mutex_);
    ledger_.record(epoch, bytes_mark, count_mark, *m);
  }
  std::uint64_t reserved = 0;
  for (const auto& [k, b] : reservations_) reserved = add(reserved, b);
  // Unlike the cached check, the request itself is not counted among the reservations' entries.
  const bool fits = add(add(total.bytes, reserved), bytes) <= limits_.storage_bytes &&
                    add(add(in_scope.bytes, reserved_under(scope)), bytes) <= limits_.device_storage_bytes &&
                    in_scope.entries < limits_.max_storage_entries &&
                    add(total.entries, mul(4, reservations_.size())) < limits_.max_storage_entries;
  if (!fits) return std::unexpected(busy(std::string(kBudgetReached)));
  // Checked after the budget, so a duplicate key gets the budget message when space has run out
  // too.
  if (reservations_.count(key)) return std::unexpected(busy(std::string(kAlreadyUploading)));
  reservations_[key] = bytes;
  return Reservation(std::move(key), shared_from_this());
}

void StorageBudget::release(const Path& key) {
  std::lock_guard r(reservations_mutex_);
  auto it = reservations_.find(key);
  if (it == reservations_.end()) return;
  // With both locks held, admit_cached can't see the bytes missing from both the reservations and
  // the counters.
  std::lock_guard l(ledger_mutex_);
  ledger_.released_bytes = add(ledger_.released_bytes, it->second);
  ledger_.released_count = add(ledger_.released_count, 1);
  reservations_.erase(it);
}

std::optional<Usage> StorageBudget::bounded(const Path& path) const {
  std::lock_guard l(ledger_mutex_);
  return ledger_.bounded(path);
}

}  // namespace limits::storage
