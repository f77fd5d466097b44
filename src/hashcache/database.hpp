#pragma once
// One connection to the hash cache's SQLite database. Every process that opens the database holds a
// shared lock on a lock file beside it for as long as the connection lives; the files are only ever
// removed under the exclusive lock, so no process can be left writing to a database that another has
// already replaced (SQLite's own locks live in the files and do not survive their removal).
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "errors/err.hpp"

namespace lvc::hashcache {

inline constexpr const char* kDatabaseName = "hash_cache.sqlite";
inline constexpr const char* kLockName = "hash_cache.lock";
// The database's files, the database last: one left behind by a failed removal still has its own log,
// never another's.
inline constexpr const char* kDatabaseFiles[] = {"hash_cache.sqlite-wal", "hash_cache.sqlite-shm", "hash_cache.sqlite"};

// What identifies a file's content without reading it: any change of the file moves its change time.
struct FileKey {
  std::string path;  // absolute
  std::int64_t dev = 0;
  std::int64_t ino = 0;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;

  // path made absolute, the rest from st.
  static FileKey of(const std::string& path, const struct stat& st);
  bool operator==(const FileKey&) const = default;
};

// Why the database could not be used. A damaged one (not a database, corrupt, unreadable, a foreign
// table) may be rebuilt; a busy one, or one whose lock or library is unavailable, may not.
class DatabaseError final : public ErrorNode {
 public:
  DatabaseError(std::string text, bool damaged) : text_(std::move(text)), damaged_(damaged) {}
  std::string text() const override { return text_; }
  bool damaged() const { return damaged_; }

 private:
  std::string text_;
  bool damaged_;
};

bool isDamaged(const Err& err);

class Database {
 public:
  // Opens the database in dir under the shared lock, waiting up to lockWait for a removal to end. With
  // create, dir and an empty owner-only database file are made when missing; without it, a missing
  // database is an error.
  static Result<std::unique_ptr<Database>> open(const std::string& dir, bool create,
                                                std::chrono::milliseconds lockWait = std::chrono::seconds(5));
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The SHA-1 remembered under exactly this key.
  Result<std::optional<std::string>> lookup(const FileKey& key);
  // Replaces whatever the path had.
  Status remember(const FileKey& key, std::string_view sha1);
  Result<std::int64_t> count();
  // Forgets each entry for which stale(key) is true; returns how many went.
  Result<std::int64_t> forgetIf(const std::function<bool(const FileKey&)>& stale);
  Status clear();

 private:
  struct Handles;
  explicit Database(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> h_;
};

// Removes the database's files from dir when no process has it open (the exclusive lock is granted
// within lockWait) and returns how many there were; a LockWaitError when it is in use.
Result<std::int64_t> removeDatabaseFiles(const std::string& dir, std::chrono::milliseconds lockWait);

}  // namespace lvc::hashcache
