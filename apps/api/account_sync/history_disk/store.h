// The history documents on disk. Each document is one SQLite file beside its JSON name (the
// extension replaced by `sqlite3`). A document is read whole but saved incrementally: a save is
// one transaction that writes only the entries its collections recorded as changed, each with the
// next number of a clock kept in the same file, so a reader can follow everything written after a
// number it has seen. The older plain JSON file of the same name is imported once and deleted.
//
// Every failure is `storage_failed` and nothing more. Every operation opens its own connection
// and closes it before it returns; all block on file I/O and may run on any thread. Keeping two
// leases of one path apart is the caller's task (the history's lock).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/api/account_sync/history_disk/collections.h"
#include "apps/api/account_sync/json/strict.h"
#include "apps/api/account_sync/sync/remote.h"
#include "base/uuid.h"

struct sqlite3;

namespace account_sync::history_disk {

template <class T>
using Result = sync::RemoteResult<T>;

enum class Kind : std::uint8_t { map, list };

struct Collection {
  std::string_view name;
  Kind kind;
};
using Collections = std::span<const Collection>;

// The changes of a whole document: per collection, in declared order, its changes in order.
using DocumentChanges = std::vector<std::pair<std::string_view, std::vector<Change>>>;

// The contract of a stored document type, specialised for each:
//   static Collections collections();            its collections, in declared order
//   static DocumentChanges changes(const T&);    changes since the last clean
//   static void clean(T&);                       forgets them
//   static std::string header(const T&);         compact JSON text of the header
//   static std::optional<T> from_json(const json::Value&);  the whole JSON form, or a refusal
template <class T>
struct DocumentType;

// The kept local copies: a bare Rows whose JSON form is the rows object itself.
template <>
struct DocumentType<Rows> {
  static Collections collections();
  static DocumentChanges changes(const Rows& rows) { return {{"records", rows.changes()}}; }
  static void clean(Rows& rows) { clean_rows(rows); }
  static std::string header(const Rows&) { return "{}"; }
  static std::optional<Rows> from_json(const json::Value& form) { return Rows::from_json(form); }
};

// An open connection to one document's file, set up and imported. Closed when it goes.
class Connection {
 public:
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  struct Impl;
  Impl& impl() { return *impl_; }
  // The SQLite handle, for reading back what the connection was set up with.
  sqlite3* handle();

 private:
  friend Result<Connection> connection(const std::filesystem::path&, Collections);
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Whether a stored value is live: its `content.state` is "live". Pages and live counts see only
// these; list entries never are.
bool is_live(const json::Value& value);

// The SQLite file of a document path.
std::filesystem::path database_path(const std::filesystem::path& document);

// Opens the document's file: the folder made and set to 0700, the file opened (created when
// absent) and set to 0600, a 5 s busy time-out, the schema, the one-time import of a legacy JSON
// file, the clock row, and the legacy file's removal.
[[nodiscard]] Result<Connection> connection(const std::filesystem::path& document, Collections collections);

// Writes one entry (insert or replace) with the sequence number `seq`.
[[nodiscard]] Result<void> put(Connection& connection, std::string_view field, std::string_view key,
                               const json::Value& value, std::int64_t seq);

// Entries of a collection: all of them, or only the live ones.
[[nodiscard]] Result<std::uint64_t> count(const std::filesystem::path& document, Collections collections,
                                          std::string_view field, bool live_only);
// Live entries in ascending key order strictly after `after`, at most `limit`.
[[nodiscard]] Result<std::vector<json::Value>> page(const std::filesystem::path& document, Collections collections,
                                                    std::string_view field, const std::optional<base::Uuid>& after,
                                                    std::int64_t limit);
// Entries written after sequence number `after`, in ascending sequence order, at most `limit`.
[[nodiscard]] Result<std::vector<std::pair<std::int64_t, json::Value>>> changes(
    const std::filesystem::path& document, Collections collections, std::string_view field, std::int64_t after,
    std::int64_t limit);

namespace internal {
// The whole JSON form of a document, or its header alone.
[[nodiscard]] Result<json::Value> load(const std::filesystem::path& document, Collections collections);
[[nodiscard]] Result<json::Value> header(const std::filesystem::path& document, Collections collections);
// One save's transaction. `changes` and `header` are asked inside it, in that order.
[[nodiscard]] Result<void> save(const std::filesystem::path& document, Collections collections,
                                const std::function<DocumentChanges()>& changes,
                                const std::function<std::string()>& header);
}  // namespace internal

// The whole document, read from its file.
template <class T>
[[nodiscard]] Result<T> read(const std::filesystem::path& document) {
  auto form = internal::load(document, DocumentType<T>::collections());
  if (!form) return std::unexpected(form.error());
  auto doc = DocumentType<T>::from_json(*form);
  if (!doc) return std::unexpected(sync::RemoteError::storage_failed);
  return std::move(*doc);
}

// Saves a document held outside any lease; on success its changes are forgotten, on failure kept.
template <class T>
[[nodiscard]] Result<void> write(const std::filesystem::path& document, T& doc) {
  auto saved = internal::save(
      document, DocumentType<T>::collections(), [&] { return DocumentType<T>::changes(doc); },
      [&] { return DocumentType<T>::header(doc); });
  if (!saved) return saved;
  DocumentType<T>::clean(doc);
  return {};
}

// The document built from its header alone, every collection empty.
template <class T>
[[nodiscard]] Result<T> metadata(const std::filesystem::path& document) {
  auto form = internal::header(document, DocumentType<T>::collections());
  if (!form) return std::unexpected(form.error());
  auto doc = DocumentType<T>::from_json(*form);
  if (!doc) return std::unexpected(sync::RemoteError::storage_failed);
  return std::move(*doc);
}

template <class T>
[[nodiscard]] Result<std::uint64_t> count(const std::filesystem::path& document, std::string_view field,
                                          bool live_only) {
  return count(document, DocumentType<T>::collections(), field, live_only);
}
template <class T>
[[nodiscard]] Result<std::vector<json::Value>> page(const std::filesystem::path& document, std::string_view field,
                                                    const std::optional<base::Uuid>& after, std::int64_t limit) {
  return page(document, DocumentType<T>::collections(), field, after, limit);
}
template <class T>
[[nodiscard]] Result<std::vector<std::pair<std::int64_t, json::Value>>> changes(const std::filesystem::path& document,
                                                                               std::string_view field,
                                                                               std::int64_t after, std::int64_t limit) {
  return changes(document, DocumentType<T>::collections(), field, after, limit);
}

// Documents of one type that need no reading from disk: only clean ones, keyed by path. Never
// evicts by itself; `clear` empties it after its files were rewritten without a lease.
template <class T>
class Cache {
 public:
  void clear() {
    std::lock_guard lock(mutex_);
    documents_.clear();
  }

 private:
  template <class U>
  friend class Lease;
  std::mutex mutex_;
  std::map<std::filesystem::path, T> documents_;
};

// A document lent out of its cache (or read from disk on a miss). Changing it through `edit`
// makes the lease dirty until the next successful save; dropped clean, the document goes back
// into the cache, dropped dirty it is discarded so the next open reads the file.
template <class T>
class Lease {
 public:
  [[nodiscard]] static Result<Lease> open(Cache<T>& cache, std::filesystem::path document) {
    std::unique_lock lock(cache.mutex_);
    if (auto cached = cache.documents_.extract(document)) return Lease(cache, std::move(document), std::move(cached.mapped()));
    // The cache stays locked during the load, so two misses of one path read the file in turn.
    auto loaded = read<T>(document);
    if (!loaded) return std::unexpected(loaded.error());
    return Lease(cache, std::move(document), std::move(*loaded));
  }

  Lease(Lease&& other) noexcept
      : cache_(std::exchange(other.cache_, nullptr)),
        path_(std::move(other.path_)),
        document_(std::move(other.document_)),
        dirty_(other.dirty_) {}
  Lease& operator=(Lease&&) = delete;
  Lease(const Lease&) = delete;
  ~Lease() { drop(); }

  const T& get() const { return *document_; }
  const T* operator->() const { return &*document_; }
  // The document, for change: the lease is dirty from here until the next successful save.
  T& edit() {
    dirty_ = true;
    return *document_;
  }
  bool dirty() const { return dirty_; }
  const std::filesystem::path& path() const { return path_; }

  [[nodiscard]] Result<void> save() {
    auto saved = write<T>(path_, *document_);
    if (saved) dirty_ = false;
    return saved;
  }

 private:
  Lease(Cache<T>& cache, std::filesystem::path path, T document)
      : cache_(&cache), path_(std::move(path)), document_(std::move(document)) {}

  void drop() noexcept {
    if (!cache_ || !document_ || dirty_) return;
    std::lock_guard lock(cache_->mutex_);
    cache_->documents_.insert_or_assign(path_, std::move(*document_));
    document_.reset();
  }

  Cache<T>* cache_;
  std::filesystem::path path_;
  std::optional<T> document_;
  bool dirty_ = false;
};

}  // namespace account_sync::history_disk
