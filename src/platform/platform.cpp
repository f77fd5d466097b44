/*
 * Thin wrappers over POSIX and Linux calls: finding the home directory and the executable, reading
 * the environment, creating directory chains and writing a file through a temporary name; errors
 * come back as empty strings or as Status built from strerror, with null meaning success.
 */
#include "platform/platform.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace lvc::platform {

std::string homeDir() {
  // A HOME set to the empty text counts as unset and falls through to the password database.
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return h;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // An entry too large for the buffer makes getpwuid_r fail, which also ends in the empty result.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr && pw.pw_dir) {
    return pw.pw_dir;
  }
  return {};
}

std::string executablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::optional<std::string> getEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string getEnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // A variable set to the empty text returns "", not the fallback.
  return v == nullptr ? fallback : std::string(v);
}

Status makeDirs(const std::string& dir, unsigned mode) {
  if (dir.empty()) return plainError("mkdir: empty path");
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading slash, so "/a/b" creates "/a" then "/a/b"; the last
    // pass, with npos, takes the whole path.
    pos = dir.find('/', pos + 1);
    partial = dir.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
      return plainError("mkdir " + partial + ": " + std::strerror(errno));
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return plainError("mkdir " + dir + ": not a directory");
  return nullptr;
}

Status writeFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  std::string tmp = path + ".tmp";
  // The mode given to open is masked by the umask and ignored when the temporary file already
  // exists, so fchmod sets it again next.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return plainError("open " + tmp + ": " + std::strerror(errno));
  ::fchmod(fd, mode);
  bool ok = true;
  while (!data.empty() && ok) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n >= 0;
    if (ok) data.remove_prefix(static_cast<size_t>(n));
  }
  std::string reason = ok ? "" : std::strerror(errno);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    reason = std::strerror(errno);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    reason = std::strerror(errno);
  }
  // reason keeps the first failing call's errno; a failed rename still removes the temporary file.
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    if (ok) reason = std::strerror(errno);
    ::unlink(tmp.c_str());
    return plainError("write " + path + ": " + reason);
  }
  return nullptr;
}

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace lvc::platform
