#include "hashcache/hash_cache.hpp"

#include "hashcache/database.hpp"

namespace lvc::hashcache {
namespace {

using namespace std::chrono_literals;

// The database is in use elsewhere when this wait runs out; waiting longer would not end that use.
constexpr auto kRemovalWait = 500ms;

std::int64_t nanosecondsOf(Time t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

HashCache::HashCache(const std::string& cacheDir, io::Writer& notices, Clock now)
    : dir_(cacheDir), notices_(notices), now_(std::move(now)) {
  std::lock_guard lock(mu_);
  openDatabase();
}

HashCache::~HashCache() = default;

void HashCache::openDatabase() {
  auto db = Database::open(dir_, true);
  if (db) {
    db_ = std::move(*db);
  } else {
    recover(db.error());
  }
}

void HashCache::recover(const Err& failure) {
  db_.reset();  // closes the connection and gives up the shared lock, so the files can go
  if (!isDamaged(failure) || rebuilt_) return stop(failure);
  rebuilt_ = true;
  if (auto removed = removeDatabaseFiles(dir_, kRemovalWait); !removed) {
    return stop(wrapError(errorText(failure) + "; rebuild", removed.error()));
  }
  auto db = Database::open(dir_, true);
  if (!db) return stop(db.error());
  db_ = std::move(*db);
  notice("提示: 哈希缓存已损坏，已重建 (" + errorText(failure) + ")\n");
}

void HashCache::stop(const Err& reason) {
  db_.reset();
  notice("提示: 哈希缓存不可用，本次运行不使用 (" + errorText(reason) + ")\n");
}

void HashCache::notice(const std::string& text) {
  // One notice a run; a failed notice must not fail the transfer.
  if (!std::exchange(noticed_, true)) (void)notices_.write(text);
}

bool HashCache::active() {
  std::lock_guard lock(mu_);
  return db_ != nullptr;
}

std::optional<std::string> HashCache::lookup(const std::string& path, const struct stat& st) {
  const FileKey key = FileKey::of(path, st);
  std::lock_guard lock(mu_);
  if (!db_) return std::nullopt;
  auto sha1 = db_->lookup(key);
  if (sha1) return *sha1;
  recover(sha1.error());
  return std::nullopt;
}

void HashCache::remember(const std::string& path, const struct stat& st, Time examinedAt, const std::string& sha1) {
  const FileKey key = FileKey::of(path, st);
  const std::int64_t settled = nanosecondsOf(examinedAt - kSettleTime);
  if (key.mtimeNs >= settled || key.ctimeNs >= settled) return;
  std::lock_guard lock(mu_);
  if (!db_) return;
  if (Err e = db_->remember(key, sha1)) recover(e);
}

Result<velora::FileFingerprint> fingerprintWithCache(HashCache& cache, const std::string& path,
                                                     const std::function<bool()>& cancelled) {
  const Time examinedAt = cache.now();
  struct stat before {};
  // Only a regular file keeps its content while its times stand still; anything else is hashed as is.
  if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return velora::computeFileSHA1(path, cancelled);
  if (auto sha1 = cache.lookup(path, before)) {
    return velora::FileFingerprint{.sha1 = std::move(*sha1), .size = static_cast<std::int64_t>(before.st_size)};
  }
  auto fingerprint = velora::computeFileSHA1(path, cancelled);
  struct stat after {};
  // A file that changed while it was read may have given a digest of neither version.
  if (fingerprint && ::stat(path.c_str(), &after) == 0 && FileKey::of(path, after) == FileKey::of(path, before) &&
      fingerprint->size == before.st_size) {
    cache.remember(path, before, examinedAt, fingerprint->sha1);
  }
  return fingerprint;
}

}  // namespace lvc::hashcache
