#include "hashcache/maintenance.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "hashcache/database.hpp"
#include "platform/file_lock.hpp"

namespace lvc::hashcache {
namespace {

using namespace std::chrono_literals;

// A transfer holds the cache for its whole run; a removal only for a moment.
constexpr auto kRemovalWait = 1s;

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool databaseExists(const std::string& dir) { return exists(dir + "/" + kDatabaseName); }

// Gone, or another file now: the entry can never match again. A file that cannot be examined for some
// other reason (permissions, a disk away) may come back as it was.
bool staleEntry(const FileKey& key) {
  struct stat st {};
  if (::stat(key.path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  return FileKey::of(key.path, st) != key;
}

}  // namespace

HashCacheStats hashCacheStats(const std::string& cacheDir) {
  HashCacheStats stats;
  for (const char* name : kDatabaseFiles) {
    struct stat st {};
    if (::lstat((cacheDir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) stats.bytes += st.st_size;
  }
  if (!databaseExists(cacheDir)) return stats;
  if (auto db = Database::open(cacheDir, false)) {
    if (auto entries = (*db)->count()) stats.entries = *entries;
  }
  return stats;
}

Result<std::int64_t> removeHashCache(const std::string& cacheDir) {
  bool any = false;
  for (const char* name : kDatabaseFiles) any = any || exists(cacheDir + "/" + name);
  if (!any) return 0;
  auto removed = removeDatabaseFiles(cacheDir, kRemovalWait);
  if (removed || !platform::isLockDeadlineExceeded(removed.error())) return removed;
  if (auto db = Database::open(cacheDir, false)) (void)(*db)->clear();
  return 0;
}

std::int64_t forgetStaleHashes(const std::string& cacheDir) {
  if (!databaseExists(cacheDir)) return 0;
  auto db = Database::open(cacheDir, false);
  if (!db) return 0;
  auto forgotten = (*db)->forgetIf(staleEntry);
  return forgotten ? *forgotten : 0;
}

}  // namespace lvc::hashcache
