/*
 * Keeps a history document in an SQLite file beside it: a header in `meta`, the collections'
 * entries in `entries`, and the last sequence number in `clock`. Reads and saves open a connection
 * of their own through `connection`, which prepares the file and takes in a JSON document once.
 * `load` joins header and entries into one JSON value again, while `save` applies only the
 * reported changes, in one transaction. Entries written by a save take rising clock numbers, so
 * `load` can restore their order and `changes` can resume after a known number.
 */
#include "apps/api/account_sync/history_disk/store.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <array>
#include <exception>

#include "base/fs/entry.h"
#include "base/fs/file.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/fs/status.h"

namespace account_sync::history_disk {

namespace {

// Run on every open, word for word: durable commits, overwritten deletions, and the tables.
constexpr const char* kSchema =
    "PRAGMA synchronous=FULL; PRAGMA secure_delete=ON; CREATE TABLE IF NOT EXISTS meta (id INTEGER PRIMARY KEY "
    "CHECK(id=1), value TEXT NOT NULL); CREATE TABLE IF NOT EXISTS clock (id INTEGER PRIMARY KEY CHECK(id=1), seq "
    "INTEGER NOT NULL); CREATE TABLE IF NOT EXISTS entries (field TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT "
    "NULL, live INTEGER NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY(field,key)); CREATE INDEX IF NOT EXISTS "
    "entry_sequence ON entries(seq); CREATE INDEX IF NOT EXISTS field_sequence ON entries(field,seq); CREATE INDEX "
    "IF NOT EXISTS live_page ON entries(field,live,key);";

// How long a statement waits for another connection's lock before SQLite gives up with a busy
// error: five seconds.
constexpr int kBusyTimeoutMs = 5000;

constexpr std::array<Collection, 1> kKeptCollections = {Collection{"records", Kind::map}};

std::unexpected<sync::RemoteError> failed() { return std::unexpected(sync::RemoteError::storage_failed); }

// Such a document is the bare object of rows, without a header around it. The import therefore
// wraps it in a `records` member, and `load` takes it out again.
bool is_kept_copies(Collections collections) {
  return collections.size() == 1 && collections[0].name == "records" && collections[0].kind == Kind::map;
}

// Compact text in the stored form.
std::string text_of(const json::Value& value) { return json::compact(value); }

// A value read back from the file: strictly parsed, a repeated member refusing it.
std::optional<json::Value> parse_stored(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Rolls back an open transaction; only outside autocommit, where one is open.
void roll_back(SQLite::Database& db) noexcept {
  // `tryExec` returns an error code instead of throwing, as `noexcept` requires. After some
  // errors, a full disk for example, SQLite may already have rolled back by itself; autocommit is
  // then on again and there is nothing to undo.
  if (sqlite3_get_autocommit(db.getHandle()) == 0) db.tryExec("ROLLBACK");
}

// The one-time import of the legacy JSON document into a file whose `meta` is still empty.
Result<void> import_legacy(SQLite::Database& db, Connection& conn, const std::filesystem::path& document,
                           Collections collections) {
  // A document that does not exist counts as an empty object, so a new database gets its `meta`
  // row too and is not imported again on the next open.
  json::Value form = json::Value::object();
  auto present = base::fs::is_present(document);
  if (!present) return failed();
  if (*present) {
    auto text = base::fs::read_file(document);
    if (!text) return failed();
    auto parsed = parse_stored(*text);
    if (!parsed) return failed();
    form = std::move(*parsed);
  }
  if (is_kept_copies(collections)) {
    json::Value wrapped = json::Value::object();
    wrapped["records"] = std::move(form);
    form = std::move(wrapped);
  }
  // Entries and `meta` row are committed together. A filled `meta` marks the import as done, so a
  // failure before the commit leaves it empty and the next open tries again.
  db.exec("BEGIN DEFERRED");
  try {
    for (const auto& collection : collections) {
      const std::string name(collection.name);
      if (!form.is_object()) return roll_back(db), failed();
      auto member = form.find(name);
      if (member == form.end()) continue;
      if (collection.kind == Kind::list && member->is_array()) {
        // Positions start at 1 in each collection, so two collections can share numbers. `put`
        // overwrites a repeated key, which moves it to its last position: the strings a, b, a end
        // up as b with 2 and a with 3.
        std::int64_t i = 0;
        for (const auto& element : *member) {
          ++i;
          // An operation is stored under its own id with the whole object as its value. A plain
          // string becomes the key with `true` as its value. Any other element fails the whole
          // import.
          const json::Value* operation_id = json::find(element, "operation_id");
          Result<void> stored;
          if (operation_id && operation_id->is_string())
            stored = put(conn, name, operation_id->get_ref<const std::string&>(), element, i);
          else if (element.is_string())
            stored = put(conn, name, element.get_ref<const std::string&>(), json::Value(true), i);
          else
            return roll_back(db), failed();
          if (!stored) return roll_back(db), failed();
        }
      } else if (collection.kind == Kind::map && member->is_object()) {
        std::int64_t j = 0;  // nlohmann's objects iterate in ascending key order
        for (const auto& [key, value] : member->items())
          if (!put(conn, name, key, value, ++j)) return roll_back(db), failed();
      }
      // Whatever remains once the collections are taken out is stored as the header.
      form.erase(name);
    }
    // Needed here as well, because the check in the loop does not run when the document has no
    // collections.
    if (!form.is_object()) return roll_back(db), failed();
    SQLite::Statement meta(db, "INSERT INTO meta VALUES (1,?1)");
    meta.bind(1, text_of(form));
    meta.exec();
    db.exec("COMMIT");
  } catch (...) {
    // Undone here, then passed on to `connection`, which reports it as a failed open.
    roll_back(db);
    throw;
  }
  return {};
}

}  // namespace

// `put` stores this answer in the `live` column, so `count` and `page` can filter without parsing
// values. Changing the rule affects only entries written afterwards; stored ones keep their flag
// until they are written again.
bool is_live(const json::Value& value) {
  const json::Value* content = json::find(value, "content");
  const json::Value* state = content && content->is_object() ? json::find(*content, "state") : nullptr;
  return state && state->is_string() && state->get_ref<const std::string&>() == "live";
}

struct Connection::Impl {
  SQLite::Database db;
};

// The constructor, moves and destructor are defined below `Impl` because destroying the
// `unique_ptr` needs the complete type.
Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;
// The handle is owned by the connection and closed with it. It must not be asked of a moved-from
// connection, whose `impl_` is null.
sqlite3* Connection::handle() { return impl_->db.getHandle(); }

Collections DocumentType<Rows>::collections() { return kKeptCollections; }

// Replaces the last extension, so `history.json` is kept in `history.sqlite3` in the same folder.
// Documents whose names differ only in the extension would share a database.
std::filesystem::path database_path(const std::filesystem::path& document) {
  auto path = document;
  return path.replace_extension("sqlite3");
}

// Readers come through here too, so even a plain read can create the folder and the database,
// import the JSON document and delete it. The order is fixed: file mode, tables, import, clock,
// and the deletion last.
Result<Connection> connection(const std::filesystem::path& document, Collections collections) {
  try {
    const auto folder = document.parent_path();
    if (!folder.empty() && !base::fs::make_private_dir(folder)) return failed();
    const auto file = database_path(document);
    Connection conn(std::make_unique<Connection::Impl>(Connection::Impl{SQLite::Database(
        file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX)}));
    {
      // `O_NOFOLLOW` makes this fail when the database name is a symbolic link. The mode leaves
      // access to the owner alone and is set before the tables or any entries are written.
      auto opened = base::fs::File::open(file, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (!opened || !opened->set_mode(0600)) return failed();
    }
    auto& db = conn.impl().db;
    // Set before the schema runs, since those statements can already meet another connection's
    // lock.
    db.setBusyTimeout(kBusyTimeoutMs);
    db.exec(kSchema);
    SQLite::Statement has_meta(db, "SELECT EXISTS(SELECT 1 FROM meta)");
    if (!has_meta.executeStep()) return failed();
    if (has_meta.getColumn(0).getInt() == 0) {
      // Ends the pending SELECT, so that its read does not stay open across the import's
      // transaction.
      has_meta.reset();
      if (!import_legacy(db, conn, document, collections)) return failed();
    }
    // Fills the clock only when it has no row yet: with the highest imported number, or 0 when
    // there are no entries. An existing clock is left alone, so deleting the newest entry does not
    // make its number available again.
    db.exec("INSERT OR IGNORE INTO clock SELECT 1, COALESCE(MAX(seq),0) FROM entries");
    // Deleted only after the import's commit: a stop in between leaves the file for the next open,
    // which finds `meta` filled and only deletes it.
    auto present = base::fs::is_present(document);
    if (!present) return failed();
    if (*present && !base::fs::remove_file(document)) return failed();
    return conn;
  } catch (const std::exception&) {
    // SQLiteCpp reports errors by throwing; callers get the one error code and the cause is
    // dropped.
    return failed();
  }
}

// Adds the entry, or overwrites value, live flag and sequence number when field and key exist, so
// a rewritten entry moves to its new place in the order. It begins no transaction: a caller whose
// writes must stand or fall together opens one first, and has to check the result, because errors
// are returned and not thrown.
Result<void> put(Connection& connection, std::string_view field, std::string_view key, const json::Value& value,
                 std::int64_t seq) {
  try {
    SQLite::Statement insert(connection.impl().db,
                             "INSERT INTO entries(field,key,value,live,seq) VALUES(?1,?2,?3,?4,?5) ON "
                             "CONFLICT(field,key) DO UPDATE SET value=excluded.value,live=excluded.live,seq=excluded.seq");
    insert.bind(1, std::string(field));
    insert.bind(2, std::string(key));
    insert.bind(3, text_of(value));
    insert.bind(4, is_live(value) ? 1 : 0);
    insert.bind(5, static_cast<std::int64_t>(seq));
    insert.exec();
    return {};
  } catch (const std::exception&) {
    return failed();
  }
}

namespace internal {

// Returns the header alone, without reading the entries. A stored null counts as an empty object.
Result<json::Value> header(const std::filesystem::path& document, Collections collections) {
  try {
    auto conn = connection(document, collections);
    if (!conn) return std::unexpected(conn.error());
    SQLite::Statement meta(conn->impl().db, "SELECT value FROM meta WHERE id=1");
    if (!meta.executeStep()) return failed();
    auto value = parse_stored(meta.getColumn(0).getString());
    if (!value) return failed();
    if (value->is_null()) return json::Value::object();
    // The module writes only objects there; anything else is a damaged header.
    if (!value->is_object()) return failed();
    return std::move(*value);
  } catch (const std::exception&) {
    return failed();
  }
}

Result<json::Value> load(const std::filesystem::path& document, Collections collections) {
  try {
    auto conn = connection(document, collections);
    if (!conn) return std::unexpected(conn.error());
    auto& db = conn->impl().db;
    SQLite::Statement meta(db, "SELECT value FROM meta WHERE id=1");
    if (!meta.executeStep()) return failed();
    auto form = parse_stored(meta.getColumn(0).getString());
    if (!form) return failed();
    if (form->is_null()) *form = json::Value::object();
    if (!form->is_object()) return failed();
    // Each collection is set in the result even when it has no entries, as an empty array or
    // object, so it need not be present in the stored header.
    for (const auto& collection : collections) {
      SQLite::Statement rows(db, "SELECT key,value FROM entries WHERE field=?1 ORDER BY seq,key");
      rows.bind(1, std::string(collection.name));
      json::Value member = collection.kind == Kind::list ? json::Value::array() : json::Value::object();
      while (rows.executeStep()) {
        std::string key = rows.getColumn(0).getString();
        auto value = parse_stored(rows.getColumn(1).getString());
        if (!value) return failed();
        // In a list, the value `true` stands for its key: the entry of a hidden id comes back as
        // the id string, while an outbox entry comes back as the stored operation.
        if (collection.kind == Kind::list)
          member.push_back(*value == json::Value(true) ? json::Value(std::move(key)) : std::move(*value));
        else
          member[key] = std::move(*value);
      }
      (*form)[std::string(collection.name)] = std::move(member);
    }
    if (is_kept_copies(collections)) return json::Value((*form)["records"]);
    return std::move(*form);
  } catch (const std::exception&) {
    return failed();
  }
}

// Both callbacks run inside the open transaction, and a standard exception from them rolls it back
// like a database error. The collections' own change records are not touched here.
Result<void> save(const std::filesystem::path& document, Collections collections,
                  const std::function<DocumentChanges()>& changes, const std::function<std::string()>& header) {
  auto conn = connection(document, collections);
  if (!conn) return std::unexpected(conn.error());
  auto& db = conn->impl().db;
  try {
    db.exec("BEGIN DEFERRED");
    SQLite::Statement clock(db, "SELECT seq FROM clock WHERE id=1");
    if (!clock.executeStep()) return roll_back(db), failed();
    // Read within the transaction, so the numbers given out below and the stored clock are
    // committed or undone together.
    std::int64_t n = clock.getColumn(0).getInt64();
    for (const auto& [field, entries] : changes()) {
      for (const auto& [key, value] : entries) {
        if (value) {
          if (!put(*conn, field, key, *value, ++n)) return roll_back(db), failed();
        } else {
          // Deleting a key that was never stored affects no row and is no error, which covers
          // entries added and removed between two saves. A deletion takes no sequence number.
          SQLite::Statement remove(db, "DELETE FROM entries WHERE field=?1 AND key=?2");
          remove.bind(1, std::string(field));
          remove.bind(2, key);
          remove.exec();
        }
      }
    }
    // With the clock at 3, writing a, deleting c and writing b gives a the number 4 and b the
    // number 5, and 5 is stored.
    SQLite::Statement store_clock(db, "UPDATE clock SET seq=?1 WHERE id=1");
    store_clock.bind(1, static_cast<std::int64_t>(n));
    store_clock.exec();
    // The comparison with the old value skips the write when the header has not changed.
    SQLite::Statement store_header(db, "UPDATE meta SET value=?1 WHERE id=1 AND value<>?1");
    store_header.bind(1, header());
    store_header.exec();
    db.exec("COMMIT");
    return {};
  } catch (const std::exception&) {
    roll_back(db);
    return failed();
  }
}

}  // namespace internal

// With `live_only` off, the first half of the OR holds for every row and the flag is ignored. A
// field without entries counts as 0.
Result<std::uint64_t> count(const std::filesystem::path& document, Collections collections, std::string_view field,
                            bool live_only) {
  try {
    auto conn = connection(document, collections);
    if (!conn) return std::unexpected(conn.error());
    SQLite::Statement query(conn->impl().db, "SELECT count(*) FROM entries WHERE field=?1 AND (?2=0 OR live=1)");
    query.bind(1, std::string(field));
    query.bind(2, live_only ? 1 : 0);
    if (!query.executeStep()) return failed();
    return static_cast<std::uint64_t>(query.getColumn(0).getInt64());
  } catch (const std::exception&) {
    return failed();
  }
}

// Pages by key and not by offset, so entries added or deleted between two calls do not shift the
// next page. `after` is exclusive: with live keys 1, 2 and 3, a limit of 1 after key 1 returns the
// row of key 2.
Result<std::vector<json::Value>> page(const std::filesystem::path& document, Collections collections,
                                      std::string_view field, const std::optional<base::Uuid>& after,
                                      std::int64_t limit) {
  try {
    auto conn = connection(document, collections);
    if (!conn) return std::unexpected(conn.error());
    SQLite::Statement query(conn->impl().db,
                            "SELECT value FROM entries WHERE field=?1 AND live=1 AND key>?2 ORDER BY key LIMIT ?3");
    query.bind(1, std::string(field));
    query.bind(2, after ? after->to_string() : std::string());
    // Passed on as given: SQLite returns nothing for 0 and treats a negative limit as no limit.
    query.bind(3, static_cast<std::int64_t>(limit));
    std::vector<json::Value> out;
    while (query.executeStep()) {
      auto value = parse_stored(query.getColumn(0).getString());
      if (!value) return failed();
      out.push_back(std::move(*value));
    }
    return out;
  } catch (const std::exception&) {
    return failed();
  }
}

// Returns entries numbered above `after`, oldest first, with their numbers, so the last one can
// serve as the next `after`. An entry written several times appears once, at its latest number and
// value. Deleted entries have no row and are not reported.
Result<std::vector<std::pair<std::int64_t, json::Value>>> changes(const std::filesystem::path& document,
                                                                  Collections collections, std::string_view field,
                                                                  std::int64_t after, std::int64_t limit) {
  try {
    auto conn = connection(document, collections);
    if (!conn) return std::unexpected(conn.error());
    SQLite::Statement query(conn->impl().db,
                            "SELECT seq,value FROM entries WHERE field=?1 AND seq>?2 ORDER BY seq LIMIT ?3");
    query.bind(1, std::string(field));
    query.bind(2, static_cast<std::int64_t>(after));
    query.bind(3, static_cast<std::int64_t>(limit));
    std::vector<std::pair<std::int64_t, json::Value>> out;
    while (query.executeStep()) {
      auto value = parse_stored(query.getColumn(1).getString());
      // One unreadable value fails the whole call; no partial list is returned.
      if (!value) return failed();
      out.emplace_back(query.getColumn(0).getInt64(), std::move(*value));
    }
    return out;
  } catch (const std::exception&) {
    return failed();
  }
}

}  // namespace account_sync::history_disk
