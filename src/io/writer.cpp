/*
 * Writes bytes to file descriptors, with one process-wide writer each for standard output and
 * standard error.
 */
#include "io/writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace lvc::io {

Status FdWriter::write(std::string_view data) {
  while (!data.empty()) {
    // A short write resumes after the bytes already taken; EINTR retries, and any other error
    // stops.
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return plainError(std::string("write: ") + std::strerror(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return nullptr;
}

Writer& stdoutWriter() {
  static FdWriter w(STDOUT_FILENO);
  return w;
}

Writer& stderrWriter() {
  static FdWriter w(STDERR_FILENO);
  return w;
}

}  // namespace lvc::io
