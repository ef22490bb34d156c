/*
 * Runs the history store against real SQLite files in a temporary folder, with the kept-copies
 * type `Rows` as the sample document. The fixture saves rows through the store's own `read` and
 * `write`, while small helpers open the same file directly through SQLiteCpp, so numbers and
 * header are checked without trusting the code under test. Crash and failure cases run in forked
 * children, since a file size limit, a system call filter or a kill must not reach the test
 * process. The parent then reads what the child left on disk. The children report by exit code or
 * by the signal that ended them.
 */
#include "apps/api/account_sync/history_disk/store.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <csignal>
#include <cstddef>
#include <fstream>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"

namespace account_sync::history_disk {

// A kept-copies document whose header, asked for inside the save's transaction after every entry
// was written, tells the parent so and then waits for ever: the parent kills it right there.
struct Stalling {
  // The only part that is stored; the two descriptors below belong to the running process and are
  // set by hand after the document is read.
  Rows rows;
  // Write end of the pipe that tells the parent. While it is -1 the write in `header` fails, so a
  // save runs through without stalling.
  int told = -1;
  // Read end of a pipe into which nobody writes, so a read from it blocks.
  int never = -1;
};

// Shares the collection list and the "records" field with `Rows`, so a file saved as `Rows` can be
// opened as `Stalling` and read back as `Rows` after the kill.
template <>
struct DocumentType<Stalling> {
  static Collections collections() { return DocumentType<Rows>::collections(); }
  static DocumentChanges changes(const Stalling& doc) { return {{"records", doc.rows.changes()}}; }
  static void clean(Stalling& doc) { doc.rows.clean(); }
  // The save asks for the changes first and the header last, which makes this the latest point
  // where a caller's code runs before the commit. The wait is entered only if the byte was really
  // sent.
  static std::string header(const Stalling& doc) {
    char byte = 1;
    if (::write(doc.told, &byte, 1) == 1) (void)::read(doc.never, &byte, 1);
    return "{}";
  }
  static std::optional<Stalling> from_json(const json::Value& form) {
    auto rows = Rows::from_json(form);
    if (!rows) return std::nullopt;
    return Stalling{std::move(*rows)};
  }
};

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Twelve zero-padded digits keep text order equal to number order: 2 gives ...000000000002 and
// sorts before 11, ...000000000011. The paging and import tests rely on that.
base::Uuid id_of(int n) { return *base::Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012d}", n)); }

// `state` sits at `content.state`, where `is_live` looks. `padding` sets the length of the text,
// to make rows large or to make two rows with one id differ.
json::Value row(int n, std::string_view state, std::size_t padding = 0) {
  return json::Value{{"id", id_of(n).to_string()},
                     {"content", {{"state", state}, {"data", {{"original_record_id", id_of(n).to_string()},
                                                              {"text", std::string(padding, 'x')}}}}}};
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the next open
// sees the full text. The folder must exist already.
void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Reads one integer from the document's file, outside the module.
std::int64_t scalar(const std::filesystem::path& document, const std::string& sql) {
  // Read-only and past `connection`, so looking at the file neither creates it, imports a legacy
  // file nor resets its mode.
  SQLite::Database db(database_path(document), SQLite::OPEN_READONLY);
  SQLite::Statement query(db, sql);
  EXPECT_TRUE(query.executeStep());
  return query.getColumn(0).getInt64();
}

std::string meta(const std::filesystem::path& document) {
  SQLite::Database db(database_path(document), SQLite::OPEN_READONLY);
  SQLite::Statement query(db, "SELECT value FROM meta WHERE id=1");
  EXPECT_TRUE(query.executeStep());
  return query.getColumn(0).getString();
}

std::int64_t clock_of(const std::filesystem::path& document) {
  return scalar(document, "SELECT seq FROM clock WHERE id=1");
}

// Runs `body` in a forked child and gives its wait status; the child's exit code is what `body`
// returns.
int in_child(const std::function<int()>& body) {
  // The child leaves by `_exit`, so it runs no exit handlers or test teardown inherited from the
  // parent. A failed expectation in the child would be recorded only in its own memory, hence the
  // distinct return codes in the bodies.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

class HistoryStore : public ::testing::Test {
 protected:
  base::testing::TempDir dir_;
  // Built from `dir_`, so it must be declared after it. The `account-history` folder does not
  // exist yet; the first open makes it.
  std::filesystem::path kept_ = dir_ / "account-history" / "kept.json";

  // Adds to what the file already holds: a row with a known id replaces the old one, others stay.
  // It goes through `write` without a lease, so a cached copy does not notice it.
  void save_rows(const std::vector<json::Value>& rows) {
    Rows doc = *read<Rows>(kept_);
    for (const auto& r : rows) doc.insert(*base::Uuid::parse(r["id"].get<std::string>()), r);
    ASSERT_TRUE(write(kept_, doc).has_value());
  }
};

TEST_F(HistoryStore, FirstOpenMakesAnEmptyPrivateFileWithItsPragmas) {
  std::filesystem::create_directories(kept_.parent_path());
  // Starts from a wider mode, so the 0700 below proves that an existing folder is tightened too.
  std::filesystem::permissions(kept_.parent_path(), std::filesystem::perms(0755));
  auto conn = connection(kept_, DocumentType<Rows>::collections());
  ASSERT_TRUE(conn.has_value());

  struct stat folder{}, file{};
  ASSERT_EQ(::stat(kept_.parent_path().c_str(), &folder), 0);
  ASSERT_EQ(::stat(database_path(kept_).c_str(), &file), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so those must be clear as
  // well.
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  EXPECT_EQ(database_path(kept_).filename(), "kept.sqlite3");

  // Asks the store's own handle, because `synchronous` and `secure_delete` belong to a connection
  // and a fresh one would show its defaults. The text is copied before the finalize, which frees
  // SQLite's buffer.
  auto pragma = [&](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(conn->handle(), sql, -1, &stmt, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    std::string value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return value;
  };
  EXPECT_EQ(pragma("PRAGMA synchronous"), "2");  // FULL
  EXPECT_EQ(pragma("PRAGMA secure_delete"), "1");
  EXPECT_EQ(pragma("PRAGMA journal_mode"), "delete");
  // 0 means writable; 1 would be read-only and -1 an unknown database name.
  EXPECT_EQ(sqlite3_db_readonly(conn->handle(), "main"), 0);

  // `conn` is still open here, so these reads also show that setup was committed and left no lock
  // behind.
  EXPECT_EQ(meta(kept_), "{}");
  EXPECT_EQ(clock_of(kept_), 0);
  EXPECT_EQ(scalar(kept_, "SELECT count(*) FROM entries"), 0);
  auto doc = read<Rows>(kept_);
  ASSERT_TRUE(doc.has_value());
  EXPECT_TRUE(doc->empty());
}

TEST_F(HistoryStore, ModesAreSetAgainOnEveryOpen) {
  // This first call is there for its side effect: opening creates the folder and the file whose
  // modes are then loosened.
  ASSERT_TRUE(count<Rows>(kept_, "records", false).has_value());
  std::filesystem::permissions(kept_.parent_path(), std::filesystem::perms(0777));
  std::filesystem::permissions(database_path(kept_), std::filesystem::perms(0666));
  ASSERT_TRUE(count<Rows>(kept_, "records", false).has_value());
  struct stat folder{}, file{};
  ASSERT_EQ(::stat(kept_.parent_path().c_str(), &folder), 0);
  ASSERT_EQ(::stat(database_path(kept_).c_str(), &file), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(file.st_mode & 07777, 0600u);
}

TEST_F(HistoryStore, LegacyKeptCopiesAreImportedOnceAndDeleted) {
  std::filesystem::create_directories(kept_.parent_path());
  // Listed out of order on purpose: the numbers checked below follow the keys, so ids 1, 2, 3 get
  // 1, 2, 3 and the clock ends at 3. The deleted row is imported like the others.
  json::Value legacy = {{id_of(3).to_string(), row(3, "live")}, {id_of(1).to_string(), row(1, "live")},
                        {id_of(2).to_string(), row(2, "deleted")}};
  write_text(kept_, legacy.dump());

  auto doc = read<Rows>(kept_);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->to_json(), legacy);
  EXPECT_FALSE(std::filesystem::exists(kept_));
  EXPECT_EQ(meta(kept_), "{}");
  EXPECT_EQ(clock_of(kept_), 3);
  SQLite::Database db(database_path(kept_), SQLite::OPEN_READONLY);
  SQLite::Statement seqs(db, "SELECT seq FROM entries ORDER BY key");
  std::vector<std::int64_t> numbers;
  while (seqs.executeStep()) numbers.push_back(seqs.getColumn(0).getInt64());
  EXPECT_THAT(numbers, ElementsAre(1, 2, 3));

  auto following = changes<Rows>(kept_, "records", 0, 10);
  ASSERT_TRUE(following.has_value());
  EXPECT_EQ(following->size(), 3u);

  // A file of that name turning up later is deleted, not imported.
  write_text(kept_, json::Value{{id_of(9).to_string(), row(9, "live")}}.dump());
  auto again = read<Rows>(kept_);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->to_json(), legacy);
  EXPECT_FALSE(std::filesystem::exists(kept_));
}

TEST_F(HistoryStore, UnreadableLegacyFileFailsEveryOpenAndStays) {
  std::filesystem::create_directories(kept_.parent_path());
  // The first text is not JSON; the second parses in lenient readers but repeats a key, which must
  // be refused too. On the second round the SQLite file already exists, so its mere presence must
  // not count as a finished import.
  for (std::string_view text : {"{not json", R"({"a":1,"a":2})"}) {
    write_text(kept_, text);
    EXPECT_EQ(read<Rows>(kept_).error(), sync::RemoteError::storage_failed) << text;
    EXPECT_EQ(count<Rows>(kept_, "records", false).error(), sync::RemoteError::storage_failed) << text;
    EXPECT_TRUE(std::filesystem::exists(kept_));
    // The failed import leaves the schema but no `meta` row, unlike a finished one, so the next
    // open tries the legacy file again.
    EXPECT_EQ(scalar(kept_, "SELECT count(*) FROM meta"), 0);
  }
}

// Traced: two rows put the clock at 2, five inserts take it to 7, and the removal takes no number.
// Entries go from 2 to 2 - 1 + 5 = 6.
TEST_F(HistoryStore, ClockGrowsByTheEntriesWrittenAndNotByDeletions) {
  save_rows({row(1, "live"), row(2, "live")});
  const auto before = clock_of(kept_);
  Rows doc = *read<Rows>(kept_);
  doc.remove(id_of(1));
  for (int n = 10; n < 15; ++n) doc.insert(id_of(n), row(n, "live"));
  ASSERT_TRUE(write(kept_, doc).has_value());
  EXPECT_EQ(clock_of(kept_), before + 5);
  // A successful `write` cleans the document, which is why the next save of the same object has
  // nothing to record.
  EXPECT_TRUE(doc.changes().empty());
  EXPECT_EQ(scalar(kept_, "SELECT count(*) FROM entries"), 6);

  // Nothing changed: the entries and the header stay as they were, the clock is written again.
  const auto entries = scalar(kept_, "SELECT total(seq) FROM entries");
  ASSERT_TRUE(write(kept_, doc).has_value());
  EXPECT_EQ(clock_of(kept_), before + 5);
  EXPECT_EQ(scalar(kept_, "SELECT total(seq) FROM entries"), entries);

  // Inserting an equal row records nothing, so nothing is written for it.
  doc.insert(id_of(10), row(10, "live"));
  ASSERT_TRUE(write(kept_, doc).has_value());
  EXPECT_EQ(clock_of(kept_), before + 5);
}

TEST_F(HistoryStore, LiveCountsAndPagesSeeOnlyLiveRows) {
  save_rows({row(1, "live"), row(2, "deleted"), row(3, "live")});
  EXPECT_EQ(*count<Rows>(kept_, "records", true), 2u);
  EXPECT_EQ(*count<Rows>(kept_, "records", false), 3u);

  save_rows({row(3, "deleted")});
  EXPECT_EQ(*count<Rows>(kept_, "records", true), 1u);
  EXPECT_EQ(*count<Rows>(kept_, "records", false), 3u);
  auto live = page<Rows>(kept_, "records", std::nullopt, 10);
  ASSERT_TRUE(live.has_value());
  EXPECT_THAT(*live, ElementsAre(row(1, "live")));
  // The lower bound is exclusive. The clock went from 3 to 4 with the rewrite, so asking after 3
  // returns just the entry numbered 4.
  auto rewritten = changes<Rows>(kept_, "records", clock_of(kept_) - 1, 10);
  ASSERT_TRUE(rewritten.has_value());
  ASSERT_EQ(rewritten->size(), 1u);
  EXPECT_EQ(rewritten->front().second, row(3, "deleted"));
}

TEST_F(HistoryStore, PagesFollowTheKeysWithoutGapsOrRepeats) {
  std::vector<json::Value> rows;
  // Rows 4 and 8 are deleted, leaving nine live ones. Pages of three give 1-3, 5-7 and 9-11, then
  // an empty page ends the loop.
  for (int n = 1; n <= 11; ++n) rows.push_back(row(n, n % 4 == 0 ? "deleted" : "live"));
  save_rows(rows);

  std::vector<json::Value> seen;
  std::optional<base::Uuid> after;
  // The bound of ten only stops a cursor that fails to advance from looping for ever; four calls
  // are enough.
  for (int pages = 0; pages < 10; ++pages) {
    auto got = page<Rows>(kept_, "records", after, 3);
    ASSERT_TRUE(got.has_value());
    if (got->empty()) break;
    EXPECT_LE(got->size(), 3u);
    seen.insert(seen.end(), got->begin(), got->end());
    // The last key of a page is the cursor for the next, which starts strictly after it.
    after = base::Uuid::parse(got->back()["id"].get<std::string>());
  }
  std::vector<json::Value> expected;
  for (const auto& r : rows)
    if (r["content"]["state"] == "live") expected.push_back(r);
  EXPECT_THAT(seen, ElementsAreArray(expected));
}

TEST_F(HistoryStore, ChangesFollowTheClockWithoutGapsOrRepeats) {
  save_rows({row(1, "live"), row(2, "live"), row(3, "live")});
  auto first = changes<Rows>(kept_, "records", 0, 2);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->size(), 2u);
  // The reader has seen numbers 1 and 2, so the cursor is 2.
  const std::int64_t cursor = first->back().first;

  // Row 1, already seen, is rewritten; it comes back once, at its new number.
  save_rows({row(1, "deleted", 4)});
  // Row 1 gave up number 1 for 4 when it was rewritten, so after 2 come row 3 at 3 and row 1 at 4.
  auto rest = changes<Rows>(kept_, "records", cursor, 100);
  ASSERT_TRUE(rest.has_value());
  std::vector<json::Value> values;
  std::int64_t last = cursor;
  for (const auto& [seq, value] : *rest) {
    EXPECT_GT(seq, last);
    last = seq;
    values.push_back(value);
  }
  EXPECT_THAT(values, ElementsAre(row(3, "live"), row(1, "deleted", 4)));
}

TEST_F(HistoryStore, CleanLeaseComesBackFromTheCacheWithoutReadingTheFile) {
  save_rows({row(1, "live")});
  Cache<Rows> cache;
  {
    auto lease = Lease<Rows>::open(cache, kept_);
    ASSERT_TRUE(lease.has_value());
    EXPECT_EQ(lease->get().size(), 1u);
  }
  // With the file gone, only the cache can still give the row.
  std::filesystem::remove(database_path(kept_));
  auto cached = Lease<Rows>::open(cache, kept_);
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->get().size(), 1u);
  // Opening through the store would have created the file again, so its absence shows that no read
  // took place.
  EXPECT_FALSE(std::filesystem::exists(database_path(kept_)));
}

TEST_F(HistoryStore, SecondLeaseOfAnOpenPathReadsTheFile) {
  save_rows({row(1, "live")});
  // Declared before the leases because a clean lease writes back into the cache as it is
  // destroyed, and locals go in reverse order.
  Cache<Rows> cache;
  auto first = Lease<Rows>::open(cache, kept_);
  ASSERT_TRUE(first.has_value());
  // Saved behind the first lease's back. That lease keeps its one row, while the second open finds
  // no cached entry, as the document is lent out, and reads both rows.
  save_rows({row(2, "live")});
  auto second = Lease<Rows>::open(cache, kept_);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->get().size(), 1u);
  EXPECT_EQ(second->get().size(), 2u);
}

TEST_F(HistoryStore, DirtyLeaseIsDiscardedAndSavedLeaseIsKept) {
  Cache<Rows> cache;
  {
    auto lease = Lease<Rows>::open(cache, kept_);
    ASSERT_TRUE(lease.has_value());
    lease->edit().insert(id_of(1), row(1, "live"));
    EXPECT_TRUE(lease->dirty());
  }
  {
    auto lease = Lease<Rows>::open(cache, kept_);
    ASSERT_TRUE(lease.has_value());
    // Row 1 was never saved; had the dirty document gone back into the cache, it would appear
    // here.
    EXPECT_TRUE(lease->get().empty());
    lease->edit().insert(id_of(2), row(2, "live"));
    ASSERT_TRUE(lease->save().has_value());
    EXPECT_FALSE(lease->dirty());
  }
  EXPECT_EQ(read<Rows>(kept_)->size(), 1u);
  auto lease = Lease<Rows>::open(cache, kept_);
  ASSERT_TRUE(lease.has_value());
  EXPECT_TRUE(lease->get().items().contains(id_of(2)));
}

TEST_F(HistoryStore, SaveFailedHalfwayByTheFileSizeLimitLeavesTheFileAndTheLeaseDirty) {
  save_rows({row(1, "live"), row(2, "live")});
  const auto before = read<Rows>(kept_)->to_json();
  const auto clock = clock_of(kept_);
  const auto size = std::filesystem::file_size(database_path(kept_));

  const int status = in_child([&] {
    // By default, passing the limit kills the process with this signal. Ignored, the write fails
    // with an error that the store can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // Leaves room for 4096 more bytes, while the 300 rows below carry 300,000 bytes of text, so
    // the save cannot fit.
    const rlimit limit{size + 4096, size + 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    Cache<Rows> cache;
    auto lease = Lease<Rows>::open(cache, kept_);
    if (!lease) return 11;
    for (int n = 100; n < 400; ++n) lease->edit().insert(id_of(n), row(n, "live", 1000));
    auto saved = lease->save();
    if (saved || saved.error() != sync::RemoteError::storage_failed) return 12;
    // Changes are forgotten only after a successful save, so all 300 must still be there for
    // another try.
    if (!lease->dirty() || lease->get().changes().size() != 300) return 13;
    { auto dropped = std::move(*lease); }
    // The move above left `lease` without a cache, so only `dropped` was dropped. Being dirty it
    // stored nothing, and this open has to read the file.
    auto again = Lease<Rows>::open(cache, kept_);
    if (!again || again->get().to_json() != before) return 14;
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read<Rows>(kept_)->to_json(), before);
  EXPECT_EQ(clock_of(kept_), clock);
}

TEST_F(HistoryStore, ChildKilledInsideASaveLeavesTheEarlierContent) {
  save_rows({row(1, "live"), row(2, "live")});
  const auto before = read<Rows>(kept_)->to_json();
  const auto clock = clock_of(kept_);
  int told[2], never[2];
  ASSERT_EQ(::pipe(told), 0);
  ASSERT_EQ(::pipe(never), 0);

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Loading does not ask for the header, so the descriptors can be set afterwards, before the
    // save.
    auto doc = read<Stalling>(kept_);
    if (!doc) ::_exit(11);
    doc->told = told[1];
    doc->never = never[0];
    // Enough to spill past SQLite's page cache into the file before the header is asked for.
    for (int n = 100; n < 4100; ++n) doc->rows.insert(id_of(n), row(n, "live", 2000));
    // The removal is part of the same transaction, so row 1 must come back as well as the 4000
    // inserts vanish.
    doc->rows.remove(id_of(1));
    (void)write(kept_, *doc);
    ::_exit(12);
  }
  char byte = 0;
  // Blocks until the child is inside `header`, so the kill cannot come before the entries were
  // written.
  ASSERT_EQ(::read(told[0], &byte, 1), 1);
  // In `delete` journal mode the rollback journal goes away at commit; seeing it proves that the
  // transaction is still open.
  EXPECT_TRUE(std::filesystem::exists(database_path(kept_).string() + "-journal"));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Tells the kill apart from the child's own exits with 11 or 12.
  ASSERT_TRUE(WIFSIGNALED(status));

  // This open finds the journal left behind, and SQLite rolls the half-written pages back from it
  // before reading.
  auto after = read<Rows>(kept_);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->to_json(), before);
  EXPECT_EQ(clock_of(kept_), clock);
  for (int fd : {told[0], told[1], never[0], never[1]}) ::close(fd);
}

// SQLite's default file system with its deletions made by unlinkat(2), so that a filter can stop
// the process at the first unlink(2), which only the legacy file's removal makes.
int delete_by_unlinkat(sqlite3_vfs*, const char* path, int) {
  // A file already gone counts as deleted. The ignored last argument asks for a folder sync, which
  // matters for a power loss but not for a killed process.
  if (::syscall(SYS_unlinkat, AT_FDCWD, path, 0) == 0 || errno == ENOENT) return SQLITE_OK;
  return SQLITE_IOERR_DELETE;
}

// Loads the system call number and compares it with `unlink`: a match falls through to the kill,
// anything else skips one step to the allow. A filter cannot be taken off again, so this belongs
// in a child only.
void kill_at_first_unlink() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_unlink, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  // Without this flag the kernel refuses a filter from an unprivileged process.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) ::_exit(20);
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) ::_exit(21);
}

TEST_F(HistoryStore, ChildKilledBetweenImportCommitAndLegacyRemovalDoesNotImportTwice) {
  std::filesystem::create_directories(kept_.parent_path());
  json::Value legacy = {{id_of(1).to_string(), row(1, "live")}, {id_of(2).to_string(), row(2, "live")}};
  write_text(kept_, legacy.dump());

  const int status = in_child([&] {
    // A copy of the default file system with one function replaced, so opening, locking and
    // writing stay as they are. SQLite keeps the pointer, and `shim` lives until the child ends.
    sqlite3_vfs shim = *sqlite3_vfs_find(nullptr);
    shim.zName = "unlinkat-deletions";
    shim.xDelete = delete_by_unlinkat;
    // The 1 makes it the default, which the store's own open then picks up without being told.
    if (sqlite3_vfs_register(&shim, 1) != SQLITE_OK) return 22;
    // Comes last before the open, so that only the store's calls can trip the filter. Journal
    // deletions pass as `unlinkat`, which lets the import commit first.
    kill_at_first_unlink();
    (void)connection(kept_, DocumentType<Rows>::collections());
    // Reached only if the open returned without any `unlink`, which the signal check below turns
    // into a failure.
    return 23;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSYS);
  ASSERT_TRUE(std::filesystem::exists(kept_));
  // The `meta` row shows that the import was committed although the legacy file is still there.
  EXPECT_EQ(scalar(kept_, "SELECT count(*) FROM meta"), 1);

  auto doc = read<Rows>(kept_);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->to_json(), legacy);
  EXPECT_FALSE(std::filesystem::exists(kept_));
  // Still 2, with two entries: the second open kept the imported rows and their numbers and only
  // removed the legacy file.
  EXPECT_EQ(clock_of(kept_), 2);
  EXPECT_EQ(scalar(kept_, "SELECT count(*) FROM entries"), 2);
}

}  // namespace
}  // namespace account_sync::history_disk
