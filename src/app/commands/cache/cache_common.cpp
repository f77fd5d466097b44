#include "app/commands/cache/cache_common.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "cache/store.hpp"
#include "text/text.hpp"

namespace lvc::app::cache {
namespace {

constexpr auto kStaleAfter = std::chrono::hours(24);

using Dirs = std::vector<std::string>;

struct Walk {
  std::string root;
  // Whether to go into the folder dirs/name.
  std::function<bool(const Dirs& dirs, const std::string& name)> descend;
  // An entry that is not a folder, in the opened folder dirFd; st is null when it vanished before it
  // could be examined.
  std::function<Status(int dirFd, const Dirs& dirs, const std::string& name, const struct stat* st)> visit;
  EntryHook beforeEntry;
};

std::string shownPath(const Walk& walk, const Dirs& dirs, const std::string& name = {}) {
  std::string path = walk.root;
  for (const auto& d : dirs) path += "/" + d;
  return name.empty() ? path : path + "/" + name;
}

Err fileError(const std::string& what, const std::string& path, int errnum) {
  return plainError(what + " " + path + ": " + std::strerror(errnum));
}

Status walkOpened(int fd, Dirs& dirs, const Walk& walk);

// Goes into dirs/name through the opened parent; a folder that is gone, or was swapped for a link or
// a file since it was examined, is passed over: nothing of the cache's is below it.
Status descendInto(int parentFd, Dirs& dirs, const std::string& name, const Walk& walk) {
  int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return nullptr;
    return fileError("open", shownPath(walk, dirs, name), errno);
  }
  dirs.push_back(name);
  Status status = walkOpened(fd, dirs, walk);
  dirs.pop_back();
  return status;
}

// Walks the folder open at fd (taking the descriptor over), entry by entry.
Status walkOpened(int fd, Dirs& dirs, const Walk& walk) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
  if (!dir) {
    const int e = errno;
    ::close(fd);
    return fileError("open", shownPath(walk, dirs), e);
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) return errno == 0 ? nullptr : fileError("read", shownPath(walk, dirs), errno);
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (walk.beforeEntry) walk.beforeEntry(dirs, name);
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return fileError("lstat", shownPath(walk, dirs, name), errno);
      LVC_TRY(walk.visit(fd, dirs, name, nullptr));
    } else if (!S_ISDIR(st.st_mode)) {
      LVC_TRY(walk.visit(fd, dirs, name, &st));
    } else if (walk.descend(dirs, name)) {
      LVC_TRY(descendInto(fd, dirs, name, walk));
    }
  }
}

// The root is the one place a link is followed: it is the user's own choice of folder. A blank or
// missing root walks nothing.
Status walkTree(const Walk& walk) {
  if (text::isBlank(walk.root)) return nullptr;
  int fd = ::open(walk.root.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? nullptr : fileError("open", walk.root, errno);
  Dirs dirs;
  return walkOpened(fd, dirs, walk);
}

std::chrono::system_clock::time_point modified(const struct stat& st) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                               std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                   std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

std::string cacheRoot() { return lvc::cache::cacheStoreFromEnv().Root; }

Result<DirectoryStats> cacheDirectoryStats(const std::string& root) {
  DirectoryStats stats;
  Walk walk{.root = root,
            .descend = [](const Dirs&, const std::string&) { return true; },
            .visit = [&](int, const Dirs&, const std::string&, const struct stat* st) -> Status {
              if (st == nullptr || !S_ISREG(st->st_mode)) return nullptr;
              ++stats.files;
              stats.bytes += st->st_size;
              return nullptr;
            }};
  if (Err e = walkTree(walk)) return fail(e);
  return stats;
}

Result<std::int64_t> cleanCacheFiles(const std::string& root, bool staleOnly, const EntryHook& beforeEntry) {
  const auto cutoff = std::chrono::system_clock::now() - kStaleAfter;
  std::int64_t removed = 0;
  Walk walk{.root = root, .descend = lvc::cache::mayHoldStoreFiles, .beforeEntry = beforeEntry};
  walk.visit = [&](int dirFd, const Dirs& dirs, const std::string& name, const struct stat* st) -> Status {
    if (!lvc::cache::isStoreFile(dirs, name)) return nullptr;
    if (st != nullptr) {
      if (!S_ISREG(st->st_mode) || (staleOnly && modified(*st) > cutoff)) return nullptr;
      if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
        return fileError("remove", shownPath(walk, dirs, name), errno);
      }
    }
    ++removed;  // removed here, or by another clean in the meantime
    return nullptr;
  };
  if (Err e = walkTree(walk)) return fail(e);
  return removed;
}

}  // namespace lvc::app::cache
