/*
 * Keeps a SQLite table of file SHA-1 digests keyed by a file's path and stat fields, so a digest
 * is reused only while the file looks unchanged. Database::open loads the library, takes the lock
 * file shared, prepares the database file, opens it in WAL mode and prepares the lookup and
 * remember statements held in Handles; lookup, remember, count, forgetIf and clear then work
 * through that connection. Errors come back as DatabaseError, whose flag marks a database that may
 * be damaged and which isDamaged reads; removeDatabaseFiles deletes the files under the same lock
 * file.
 */
#include "hashcache/database.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "hashcache/sqlite_library.hpp"
#include "platform/file_lock.hpp"
#include "platform/platform.hpp"

namespace lvc::hashcache {
namespace {

using namespace std::chrono_literals;

// Long enough for another process's write to end; a lock held longer ends this run's use of the cache.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema =
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS file_hashes(path TEXT PRIMARY KEY NOT NULL, dev INTEGER NOT NULL,"
    " ino INTEGER NOT NULL, size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL, ctime_ns INTEGER NOT NULL,"
    " sha1 TEXT NOT NULL) WITHOUT ROWID;";
// A hit needs all six stat fields to match, so a file that was rewritten, touched or replaced by
// another inode misses and must be hashed again.
constexpr const char* kLookup =
    "SELECT sha1 FROM file_hashes WHERE path=?1 AND dev=?2 AND ino=?3 AND size=?4 AND mtime_ns=?5 AND ctime_ns=?6";
// The path is the primary key, so remembering a path again replaces its old row.
constexpr const char* kRemember =
    "INSERT OR REPLACE INTO file_hashes(path, dev, ino, size, mtime_ns, ctime_ns, sha1) VALUES(?1,?2,?3,?4,?5,?6,?7)";
constexpr const char* kAll = "SELECT path, dev, ino, size, mtime_ns, ctime_ns FROM file_hashes";
constexpr const char* kForget = "DELETE FROM file_hashes WHERE path=?1";

const SqliteApi& api() { return *sqliteApi(); }

Err unavailable(const std::string& what, const Err& cause) {
  return std::make_shared<DatabaseError>(what + ": " + errorText(cause), false);
}

// Busy, locked, out of memory or interrupted: the database may be sound, so it is left alone.
bool passing(int code) {
  // Extended codes carry the primary code in the low byte, so an extended busy code still counts
  // as busy.
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_NOMEM || primary == SQLITE_INTERRUPT;
}

Err sqliteError(sqlite3* db, const std::string& what) {
  // With no connection there is no error to ask for; the case is taken as out of memory, which
  // does not mark the database damaged.
  const int code = db != nullptr ? api().sqlite3_errcode(db) : SQLITE_NOMEM;
  const std::string reason = db != nullptr ? api().sqlite3_errmsg(db) : api().sqlite3_errstr(code);
  return std::make_shared<DatabaseError>(what + ": " + reason, !passing(code));
}

std::int64_t nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

// Creates the database file owner-only before SQLite opens it: SQLite gives its log and index files
// the mode of the database file.
Status prepareFile(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link in place of the file and O_NONBLOCK keeps a FIFO from
  // blocking the open.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return std::make_shared<DatabaseError>("open " + path + ": " + std::strerror(errno), true);
  struct stat st {};
  std::string problem;
  if (::fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    problem = "not a regular file";
  } else if ((st.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0) {
    problem = std::strerror(errno);
  }
  ::close(fd);
  // Errors here are marked damaged: a file that cannot be opened or is not a regular file is
  // treated like a broken database.
  return problem.empty() ? nullptr : std::make_shared<DatabaseError>("open " + path + ": " + problem, true);
}

struct CloseDb {
  void operator()(sqlite3* db) const { api().sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* stmt) const { api().sqlite3_finalize(stmt); }
};
using DbPtr = std::unique_ptr<sqlite3, CloseDb>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, Finalize>;

// Resets a statement when a use of it ends, so it holds no read transaction open between uses.
class InUse {
 public:
  explicit InUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~InUse() { api().sqlite3_reset(stmt_); }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;

 private:
  sqlite3_stmt* stmt_;
};

void bindKey(sqlite3_stmt* stmt, const FileKey& key) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the key's path need not outlive the call.
  api().sqlite3_bind_text(stmt, 1, key.path.data(), static_cast<int>(key.path.size()), SQLITE_TRANSIENT);
  api().sqlite3_bind_int64(stmt, 2, key.dev);
  api().sqlite3_bind_int64(stmt, 3, key.ino);
  api().sqlite3_bind_int64(stmt, 4, key.size);
  api().sqlite3_bind_int64(stmt, 5, key.mtimeNs);
  api().sqlite3_bind_int64(stmt, 6, key.ctimeNs);
}

std::string columnText(sqlite3_stmt* stmt, int column) {
  const auto* text = api().sqlite3_column_text(stmt, column);
  // A NULL column reads as empty text, which isSha1Hex then rejects.
  return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
}

// What a damaged page could hand back instead of a digest is never passed on as one.
bool isSha1Hex(std::string_view s) {
  // Only lowercase hex passes, so remember must be given lowercase digests for lookup to return
  // them.
  return s.size() == 40 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

FileKey FileKey::of(const std::string& path, const struct stat& st) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  return {.path = ec ? path : absolute.lexically_normal().string(),
          .dev = static_cast<std::int64_t>(st.st_dev),
          .ino = static_cast<std::int64_t>(st.st_ino),
          .size = static_cast<std::int64_t>(st.st_size),
          .mtimeNs = nanoseconds(st.st_mtim),
          .ctimeNs = nanoseconds(st.st_ctim)};
}

bool isDamaged(const Err& err) {
  const auto* e = findError<DatabaseError>(err);
  return e != nullptr && e->damaged();
}

// The statements, declared after db, are finalized before the connection closes.
struct Database::Handles {
  platform::FileLock lock;  // released after the connection closes: members end in reverse order
  DbPtr db;
  StmtPtr lookup;
  StmtPtr remember;

  Result<StmtPtr> prepare(const char* sql) const {
    sqlite3_stmt* stmt = nullptr;
    if (api().sqlite3_prepare_v2(db.get(), sql, -1, &stmt, nullptr) != SQLITE_OK) {
      return fail(sqliteError(db.get(), "prepare"));
    }
    return StmtPtr(stmt);
  }
  Status exec(const char* sql, const std::string& what) const {
    return api().sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK ? nullptr
                                                                                    : sqliteError(db.get(), what);
  }
  // Runs a statement that answers no rows.
  Status run(sqlite3_stmt* stmt, const std::string& what) const {
    InUse use(stmt);
    return api().sqlite3_step(stmt) == SQLITE_DONE ? nullptr : sqliteError(db.get(), what);
  }
};

Database::Database(std::unique_ptr<Handles> handles) : h_(std::move(handles)) {}
Database::~Database() = default;

Result<std::unique_ptr<Database>> Database::open(const std::string& dir, bool create, std::chrono::milliseconds lockWait) {
  // A library that cannot be loaded gives an error that is not marked damaged.
  if (const auto& library = sqliteApi(); !library) return fail(unavailable("load", library.error()));
  if (create) {
    if (Err e = platform::makeDirs(dir, 0700)) return fail(unavailable("create " + dir, e));
  }
  auto h = std::make_unique<Handles>();
  // The lock file is taken in shared mode with lockWait as its timeout and a 20 ms retry interval;
  // removeDatabaseFiles waits on the same file.
  auto lock = platform::acquireFileLock(dir + "/" + kLockName, {.timeout = lockWait, .retryInterval = 20ms},
                                        platform::LockMode::Shared);
  if (!lock) return fail(unavailable("lock", lock.error()));
  h->lock = std::move(*lock);

  const std::string path = dir + "/" + kDatabaseName;
  if (create) {
    // Without create the file is not prepared, and because open_v2 is not given
    // SQLITE_OPEN_CREATE, a missing database file makes the open fail.
    if (Err e = prepareFile(path)) return fail(e);
  }
  sqlite3* db = nullptr;
  const int rc = api().sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
  // The handle is owned before rc is checked, since SQLite can return a connection even when
  // opening fails and it must still be closed.
  h->db.reset(db);
  if (rc != SQLITE_OK) return fail(sqliteError(db, "open " + path));
  // SQLite then retries a locked database for up to five seconds before a statement reports busy.
  api().sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Readers never wait for writers, and a commit does not flush: losing the last entries to a power
  // cut costs a hash, never a wrong one.
  if (Err e = h->exec("PRAGMA journal_mode=WAL", "open " + path)) return fail(e);
  // The schema runs on every open; CREATE TABLE IF NOT EXISTS leaves an existing table and its
  // rows alone.
  if (Err e = h->exec(kSchema, "schema")) return fail(e);
  auto lookup = h->prepare(kLookup);
  if (!lookup) return fail(lookup.error());
  auto remember = h->prepare(kRemember);
  if (!remember) return fail(remember.error());
  h->lookup = std::move(*lookup);
  h->remember = std::move(*remember);
  return std::unique_ptr<Database>(new Database(std::move(h)));
}

Result<std::optional<std::string>> Database::lookup(const FileKey& key) {
  sqlite3_stmt* stmt = h_->lookup.get();
  InUse use(stmt);
  bindKey(stmt, key);
  switch (api().sqlite3_step(stmt)) {
    // No row means no entry matches all six fields: the file is new or has changed.
    case SQLITE_DONE:
      return std::nullopt;
    case SQLITE_ROW: {
      std::string sha1 = columnText(stmt, 0);
      // A row holding anything but a 40-character lowercase hex digest is reported as a damaged
      // database rather than returned.
      if (!isSha1Hex(sha1)) return fail(std::make_shared<DatabaseError>("lookup: an entry holds no SHA-1", true));
      return sha1;
    }
    default:
      return fail(sqliteError(h_->db.get(), "lookup"));
  }
}

Status Database::remember(const FileKey& key, std::string_view sha1) {
  sqlite3_stmt* stmt = h_->remember.get();
  // The statement is reset after each step, and the bindings made here replace those of the
  // previous call.
  bindKey(stmt, key);
  api().sqlite3_bind_text(stmt, 7, sha1.data(), static_cast<int>(sha1.size()), SQLITE_TRANSIENT);
  return h_->run(stmt, "remember");
}

Result<std::int64_t> Database::count() {
  auto stmt = h_->prepare("SELECT count(*) FROM file_hashes");
  if (!stmt) return fail(stmt.error());
  if (api().sqlite3_step(stmt->get()) != SQLITE_ROW) return fail(sqliteError(h_->db.get(), "count"));
  return api().sqlite3_column_int64(stmt->get(), 0);
}

Result<std::int64_t> Database::forgetIf(const std::function<bool(const FileKey&)>& stale) {
  auto all = h_->prepare(kAll);
  if (!all) return fail(all.error());
  // Collected first: rows are not deleted under a statement still walking the table.
  std::vector<std::string> forget;
  int rc = SQLITE_OK;
  while ((rc = api().sqlite3_step(all->get())) == SQLITE_ROW) {
    sqlite3_stmt* row = all->get();
    FileKey key{.path = columnText(row, 0),
                .dev = api().sqlite3_column_int64(row, 1),
                .ino = api().sqlite3_column_int64(row, 2),
                .size = api().sqlite3_column_int64(row, 3),
                .mtimeNs = api().sqlite3_column_int64(row, 4),
                .ctimeNs = api().sqlite3_column_int64(row, 5)};
    if (stale(key)) forget.push_back(std::move(key.path));
  }
  if (rc != SQLITE_DONE) return fail(sqliteError(h_->db.get(), "list"));
  all->reset();  // finalized: the walk holds no read open under the writes
  auto remove = h_->prepare(kForget);
  if (!remove) return fail(remove.error());
  // BEGIN IMMEDIATE takes the write lock before the first delete, so all deletions commit together
  // or, on the first failure, are rolled back.
  if (Err e = h_->exec("BEGIN IMMEDIATE", "forget")) return fail(e);
  for (const auto& path : forget) {
    api().sqlite3_bind_text(remove->get(), 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    if (Err e = h_->run(remove->get(), "forget")) {
      (void)h_->exec("ROLLBACK", "forget");
      return fail(e);
    }
  }
  if (Err e = h_->exec("COMMIT", "forget")) return fail(e);
  // Paths are primary keys, so each counted path was a distinct row when it was listed.
  return static_cast<std::int64_t>(forget.size());
}

Status Database::clear() { return h_->exec("DELETE FROM file_hashes", "clear"); }

Result<std::int64_t> removeDatabaseFiles(const std::string& dir, std::chrono::milliseconds lockWait) {
  auto lock = platform::acquireFileLock(dir + "/" + kLockName, {.timeout = lockWait, .retryInterval = 20ms});
  if (!lock) return fail(lock.error());
  std::int64_t removed = 0;
  for (const char* name : kDatabaseFiles) {
    const std::string path = dir + "/" + name;
    // A missing file is neither counted nor an error: if only two of the names exist, the result
    // is 2.
    if (::unlink(path.c_str()) == 0) {
      ++removed;
    } else if (errno != ENOENT) {
      // Files unlinked before the failing one stay removed.
      return fail(plainError("remove " + path + ": " + std::strerror(errno)));
    }
  }
  return removed;
}

}  // namespace lvc::hashcache
