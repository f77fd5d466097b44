/*
 * Appends log bytes to one file descriptor. Before a write that would take the file past maxSize,
 * it shifts path to path.1, path.1 to path.2 and so on, then starts an empty file. All state sits
 * in State behind one mutex. write, open and close take that lock, while reopenLocked and rotate
 * expect it to be held already. written tracks the file size, so no stat is needed per write.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "logging/logger.hpp"

namespace lvc::logging {
namespace {

Err sysError(const std::string& op, const std::string& path) {
  return plainError(op + " " + path + ": " + std::strerror(errno));
}

// Opens path with the flags and owner-only permission; -1 and the error on failure.
std::pair<int, Err> openFile(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return {-1, sysError("open", path)};
  return {fd, nullptr};
}

}  // namespace

struct RotatingWriter::State {
  std::string path;
  std::int64_t maxSize;
  int maxBackups;
  std::mutex mu;
  int fd = -1;
  std::int64_t written = 0;
};

RotatingWriter::RotatingWriter(std::string path, std::int64_t maxSize, int maxBackups)
    : state_(std::make_unique<State>()) {
  state_->path = std::move(path);
  state_->maxSize = maxSize;
  state_->maxBackups = maxBackups;
}

RotatingWriter::~RotatingWriter() { (void)close(); }

Status RotatingWriter::open() {
  std::lock_guard lock(state_->mu);
  return reopenLocked();
}

Status RotatingWriter::reopenLocked() {
  State& s = *state_;
  // Any earlier descriptor is closed first, so reopening never leaks one.
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  auto [fd, err] = openFile(s.path, O_WRONLY | O_CREAT | O_APPEND);
  if (err) return err;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Err statErr = sysError("stat", s.path);
    ::close(fd);
    return statErr;
  }
  s.fd = fd;
  // When appending to an existing log, the count starts at the file's current size, so the limit
  // spans runs.
  s.written = st.st_size;
  return nullptr;
}

Status RotatingWriter::write(std::string_view data) {
  std::lock_guard lock(state_->mu);
  State& s = *state_;
  // A writer that was never opened, or whose rotation could not open a new file, tries to open
  // again here.
  if (s.fd < 0) LVC_TRY(reopenLocked());
  // An empty file is not rotated: that would only push the oldest backup out for nothing.
  if (s.written > 0 && s.written + static_cast<std::int64_t>(data.size()) > s.maxSize) rotate();
  // Reached when rotate could not open the new file and left fd at -1.
  if (s.fd < 0) return plainError("write " + s.path + ": file already closed");
  while (!data.empty()) {
    ssize_t n = ::write(s.fd, data.data(), data.size());
    if (n < 0) {
      // Short writes are resumed and EINTR is retried until every byte is written.
      if (errno == EINTR) continue;
      return sysError("write", s.path);
    }
    s.written += n;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return nullptr;
}

void RotatingWriter::rotate() {
  State& s = *state_;
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  // Failures to shift backups are ignored: losing an old backup beats losing the new records.
  for (int i = s.maxBackups; i >= 1; --i) {
    // With maxBackups 2, path.2 is removed, path.1 is renamed to path.2, and then path (index 0)
    // is renamed to path.1. With maxBackups 0 the loop does nothing, and the truncating open
    // simply empties the file.
    if (i == s.maxBackups) ::unlink(backupName(i).c_str());
    ::rename(backupName(i - 1).c_str(), backupName(i).c_str());
  }
  auto [fd, err] = openFile(s.path, O_WRONLY | O_CREAT | O_TRUNC);
  if (err) return;
  s.fd = fd;
  s.written = 0;
}

Status RotatingWriter::close() {
  std::lock_guard lock(state_->mu);
  State& s = *state_;
  if (s.fd < 0) return nullptr;
  int rc = ::close(s.fd);
  s.fd = -1;
  return rc == 0 ? nullptr : sysError("close", s.path);
}

std::string RotatingWriter::backupName(int i) const {
  return i == 0 ? state_->path : state_->path + "." + std::to_string(i);
}

}  // namespace lvc::logging
