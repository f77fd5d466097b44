#include "app/commands/cache/cache_common.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "cache/store.hpp"
#include "text/text.hpp"

namespace lvc::app::cache {
namespace {

namespace fs = std::filesystem;

constexpr auto kStaleAfter = std::chrono::hours(24);

Err fileError(const std::string& what, const fs::path& path, int errnum) {
  return plainError(what + " " + path.string() + ": " + std::strerror(errnum));
}

// Nothing to walk: a blank root, or one that does not exist. Other failures to examine it are errors.
Result<bool> rootExists(const std::string& root) {
  if (text::isBlank(root)) return false;
  struct stat st {};
  if (::stat(root.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return fail(fileError("stat", root, errno));
}

// Calls visit with each entry below root that is not a directory, and its own (link) information.
Status walkFiles(const std::string& root, const std::function<Status(const fs::path&, const struct stat&)>& visit) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) return fileError("lstat", it->path(), errno);
    if (S_ISDIR(st.st_mode)) continue;
    LVC_TRY(visit(it->path(), st));
  }
  if (ec) return plainError("walk " + root + ": " + ec.message());
  return nullptr;
}

std::chrono::system_clock::time_point modified(const struct stat& st) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                               std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                   std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

std::string cacheRoot() { return lvc::cache::cacheStoreFromEnv().Root; }

Result<DirectoryStats> cacheDirectoryStats(const std::string& root) {
  auto exists = rootExists(root);
  if (!exists || !*exists) return exists ? Result<DirectoryStats>(DirectoryStats{}) : fail(exists.error());
  DirectoryStats stats;
  Err e = walkFiles(root, [&](const fs::path&, const struct stat& st) -> Status {
    if (!S_ISREG(st.st_mode)) return nullptr;
    ++stats.files;
    stats.bytes += st.st_size;
    return nullptr;
  });
  if (e) return fail(e);
  return stats;
}

Result<std::int64_t> cleanCacheFiles(const std::string& root, bool staleOnly) {
  auto exists = rootExists(root);
  if (!exists || !*exists) return exists ? Result<std::int64_t>(0) : fail(exists.error());
  const auto cutoff = std::chrono::system_clock::now() - kStaleAfter;
  std::int64_t removed = 0;
  Err e = walkFiles(root, [&](const fs::path& path, const struct stat& st) -> Status {
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return nullptr;
    if (staleOnly && modified(st) > cutoff) return nullptr;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fileError("remove", path, errno);
    ++removed;
    return nullptr;
  });
  if (e) return fail(e);
  return removed;
}

}  // namespace lvc::app::cache
