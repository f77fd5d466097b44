/*
 * Writes secret files through a uniquely named, flushed temporary file beside the target, then
 * either renames it over the target or hard-links it in only when the target is absent, syncing
 * the directory afterwards. Reads accept only regular files up to a size limit, and the machine id
 * is the trimmed content of the first of two well-known files that reads successfully.
 */
#include "platform/secure_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/text.hpp"

namespace lvc::platform {
namespace {

// Reads errno when called, so it must come before any call that can change errno.
std::string sysError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// write may take fewer bytes than offered; the loop continues from where it stopped and retries
// interruptions.
Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return plainError(std::strerror(errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return nullptr;
}

// A flushed temporary file beside path holding data; the caller moves it into place or removes it.
Result<std::string> writeTemporary(const std::string& path, std::string_view data, unsigned mode) {
  std::string tmp = path + ".tmp-XXXXXX";
  // mkostemp replaces the XXXXXX with unique characters and creates the file exclusively, so
  // racing writers each get their own file.
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return fail(plainError(sysError("create temporary file for", path)));
  Status st = ::fchmod(fd, mode) == 0 ? writeAll(fd, data) : plainError(std::strerror(errno));
  // A null Status means success; each later step runs only while st is still null, and the first
  // failure is the one kept.
  if (!st && ::fsync(fd) != 0) st = plainError(std::strerror(errno));
  if (::close(fd) != 0 && !st) st = plainError(std::strerror(errno));
  if (st) {
    ::unlink(tmp.c_str());
    return fail(wrapError("write " + tmp, st));
  }
  return tmp;
}

// Makes a rename or link in the directory survive a crash; failure only weakens that promise.
void syncParentDir(const std::string& path) {
  auto slash = path.rfind('/');
  // For example "a/b" gives "a", "/x" gives "/", and "x" gives ".".
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status replaceFile(const std::string& path, std::string_view data, unsigned mode) {
  auto tmp = writeTemporary(path, data, mode);
  if (!tmp) return tmp.error();
  if (::rename(tmp->c_str(), path.c_str()) != 0) {
    std::string reason = sysError("rename over", path);
    ::unlink(tmp->c_str());
    return plainError(reason);
  }
  syncParentDir(path);
  return nullptr;
}

Result<bool> createFileOnce(const std::string& path, std::string_view data, unsigned mode) {
  auto tmp = writeTemporary(path, data, mode);
  if (!tmp) return fail(tmp.error());
  // link() fails when path exists, so of several racing creators exactly one wins.
  int rc = ::link(tmp->c_str(), path.c_str());
  // errno is saved before unlink can overwrite it, and restored below so sysError reports the link
  // failure.
  int linkErrno = errno;
  ::unlink(tmp->c_str());
  if (rc == 0) {
    syncParentDir(path);
    return true;
  }
  if (linkErrno == EEXIST) return false;
  errno = linkErrno;
  return fail(plainError(sysError("create", path)));
}

std::ptrdiff_t readFull(int fd, std::span<char> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(got);
}

Result<std::string> readFileLimited(const std::string& path, std::size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block the open
  if (fd < 0) return fail(plainError(sysError("open", path)));
  struct stat st {};
  std::string out;
  std::string problem;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = "not a regular file";
  } else if (static_cast<std::size_t>(st.st_size) > maxBytes) {
    problem = "file too large";
  } else {
    // The size comes from fstat; content added after it is not read, and a file that shrinks
    // meanwhile gives a short read.
    out.resize(static_cast<std::size_t>(st.st_size));
    if (readFull(fd, out) != static_cast<std::ptrdiff_t>(out.size())) problem = "short read";
  }
  ::close(fd);
  if (!problem.empty()) return fail(plainError("read " + path + ": " + problem));
  return out;
}

Result<std::string> readMachineId(const std::string& path) {
  auto content = readFileLimited(path, 4096);
  if (!content) return fail(content.error());
  std::string id(text::trim(*content, " \t\r\n"));
  if (id.empty()) return fail(plainError("read " + path + ": empty machine id"));
  return id;
}

Result<std::string> machineId() {
  auto id = readMachineId("/etc/machine-id");
  if (id) return id;
  auto dbus = readMachineId("/var/lib/dbus/machine-id");
  // When both files fail, the error reported is the one for /etc/machine-id.
  return dbus ? dbus : id;
}

}  // namespace lvc::platform
