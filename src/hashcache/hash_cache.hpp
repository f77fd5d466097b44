#pragma once
// The local hash cache: the SHA-1 of each local file remembered with its device, inode, size and
// modification and change times, so that a re-run of a folder transfer hashes only the files that
// changed. It lives in an SQLite database in the cache directory, shared by processes running at once.
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "errors/err.hpp"
#include "io/writer.hpp"
#include "velora/transfers/upload.hpp"

namespace lvc::hashcache {

class Database;

using Time = std::chrono::system_clock::time_point;
using Clock = std::function<Time()>;

// A file changed this close to the moment it was examined may change again within the same tick of
// the file system's clock and keep its times: its hash is not remembered. Two seconds cover the
// coarsest timestamps in use (FAT's) and a small step of the clock.
inline constexpr std::chrono::seconds kSettleTime{2};

// Thread-safe: the workers of one transfer share one instance, one connection behind a mutex. Measured
// on two loaded cores, a look-up costs about 11 us and a remembered hash about 65 us (its own commit),
// against some 22 us to hash even a 1 KiB file and tens of milliseconds per request; a connection per
// thread gained a third at eight threads, since SQLite takes one writer at a time anyway.
class HashCache {
 public:
  // Opens the cache in cacheDir, creating it when missing. It never fails: a damaged or unreadable
  // database is rebuilt, and when even that is impossible (the directory cannot be written, another
  // process is still using the damaged one) this run goes without caching; each case writes one notice.
  // now is the clock the settle time is measured with.
  HashCache(const std::string& cacheDir, io::Writer& notices, Clock now = std::chrono::system_clock::now);
  ~HashCache();
  HashCache(const HashCache&) = delete;
  HashCache& operator=(const HashCache&) = delete;

  // The SHA-1 (40 lower-case hex characters) remembered for path when st still matches the file it was
  // taken from in every part of the key.
  std::optional<std::string> lookup(const std::string& path, const struct stat& st);
  // Remembers sha1 for the file as st, taken at examinedAt, describes it, unless it had changed within
  // kSettleTime before examinedAt.
  void remember(const std::string& path, const struct stat& st, Time examinedAt, const std::string& sha1);
  Time now() const { return now_(); }
  // False when this run goes without caching.
  bool active();

 private:
  void openDatabase();
  // After a failure of the database: rebuilds it once when it is damaged, else stops caching.
  void recover(const Err& failure);
  void stop(const Err& reason);
  void notice(const std::string& text);

  std::mutex mu_;
  const std::string dir_;
  io::Writer& notices_;
  const Clock now_;
  std::unique_ptr<Database> db_;
  bool rebuilt_ = false;
  bool noticed_ = false;
};

// The fingerprint of a local file, from the cache when the file has not changed since it was hashed
// (then the file is not even opened), else computed and remembered. Errors as velora::computeFileSHA1.
Result<velora::FileFingerprint> fingerprintWithCache(HashCache& cache, const std::string& path,
                                                     const std::function<bool()>& cancelled = {});

}  // namespace lvc::hashcache
