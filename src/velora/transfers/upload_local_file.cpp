/*
 * Wraps a POSIX read-only descriptor with single ownership: moves hand the descriptor over and
 * leave -1 behind, so only one object closes it.
 */
#include "velora/transfers/upload_local_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace lvc::velora {

Result<LocalFile> LocalFile::open(const std::string& path) {
  // O_CLOEXEC keeps the descriptor from being inherited by programs started with exec.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(plainError("open " + path + ": " + std::strerror(errno)));
  return LocalFile(fd);
}

LocalFile::~LocalFile() {
  if (fd_ >= 0) ::close(fd_);
}

LocalFile::LocalFile(LocalFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LocalFile& LocalFile::operator=(LocalFile&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before the other's is taken, and self-assignment is skipped so
    // an object never closes the descriptor it keeps.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void LocalFile::adviseSequential() const { ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL); }

Result<std::size_t> LocalFile::readAt(std::int64_t offset, std::span<char> buffer) const {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // pread may return short counts, so the loop keeps asking until the buffer is full or a read
    // returns 0, retrying on EINTR; with 300 bytes left and a 1 MiB buffer it returns 300.
    ssize_t n = ::pread(fd_, buffer.data() + filled, buffer.size() - filled, static_cast<off_t>(offset) + filled);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(plainError(std::strerror(errno)));
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

}  // namespace lvc::velora
