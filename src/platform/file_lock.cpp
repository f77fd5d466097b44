#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

namespace lvc::platform {
namespace {

// Open-file-description locks belong to the open file, not to the process: a second opening in the
// same process is refused like one in another process, and closing some other descriptor of the file
// does not drop the lock.
int setLock(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl);
}

// Held by another open file (EAGAIN or EACCES, by system), or interrupted.
bool worthRetrying(int err) { return err == EAGAIN || err == EACCES || err == EINTR; }

Err waitEnded(LockWaitError::Reason reason) { return std::make_shared<LockWaitError>(reason); }

}  // namespace

std::string LockWaitError::text() const {
  return reason == Reason::DeadlineExceeded ? "context deadline exceeded" : "context canceled";
}

bool isLockDeadlineExceeded(const Err& err) {
  const auto* wait = findError<LockWaitError>(err);
  return wait != nullptr && wait->reason == LockWaitError::Reason::DeadlineExceeded;
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void FileLock::release() {
  if (fd_ < 0) return;
  setLock(fd_, F_UNLCK);
  ::close(fd_);
  fd_ = -1;
}

Result<FileLock> acquireFileLock(const std::string& path, const LockWait& wait, LockMode mode) {
  // Not following a final symbolic link keeps the lock from creating or opening a file elsewhere; not
  // blocking keeps a FIFO put in its place from stopping the run at open.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return fail(wrapError("open lock file", plainError("open " + path + ": " + std::strerror(errno))));
  FileLock lock(fd);  // closes the file on every way out until the lock is handed over
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(wrapError("open lock file", plainError("open " + path + ": not a regular file")));
  }
  const auto deadline = std::chrono::steady_clock::now() + wait.timeout;
  const short type = mode == LockMode::Shared ? F_RDLCK : F_WRLCK;
  while (setLock(fd, type) != 0) {
    if (!worthRetrying(errno)) return fail(wrapError("acquire lock", plainError(std::strerror(errno))));
    if (wait.cancelled && wait.cancelled()) return fail(waitEnded(LockWaitError::Reason::Cancelled));
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return fail(waitEnded(LockWaitError::Reason::DeadlineExceeded));
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    std::this_thread::sleep_for(std::min(wait.retryInterval, left));
  }
  return lock;
}

}  // namespace lvc::platform
