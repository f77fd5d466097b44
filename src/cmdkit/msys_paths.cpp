/*
 * Undoes the rewriting an MSYS shell applies to arguments that look like POSIX paths, turning a
 * value such as "X:/root/docs" back into "/docs". The root is found by running cygpath -w /
 * through posix_spawn, reading its output from a pipe, and getMSYSRoot caches it for the process.
 * normalizeMSYSPathWithRoot strips that root, or keeps only the last name when the root is
 * unknown. The list forms apply the same repair to each '|' or ',' element, and slashPrefixed then
 * ensures a leading '/'.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>

#include "cmdkit/cmdkit.hpp"
#include "cmdkit/text_parts.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"

extern char** environ;

namespace lvc::cmdkit {
namespace {

// Enough for any directory name; the rest of a runaway output is read and dropped.
constexpr std::size_t kMaxRootOutput = 64 * 1024;

// An executable cygpath in an absolute PATH directory; relative entries are skipped so the current
// directory never supplies a program.
std::optional<std::string> findCygpath() {
  auto path = platform::getEnv("PATH");
  if (!path) return std::nullopt;
  for (std::string_view dir : splitAll(*path, ':')) {
    if (!dir.starts_with('/')) continue;
    std::string candidate = std::string(dir) + "/cygpath";
    struct stat st {};
    // The candidate must be a regular file that this process may execute.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::string readAllFrom(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // An interrupted read is retried rather than treated as the end of output.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    // Reading continues past the cap and the excess is dropped, so the child is not left blocked
    // on a full pipe.
    if (out.size() < kMaxRootOutput)
      out.append(buf, std::min(static_cast<std::size_t>(n), kMaxRootOutput - out.size()));
  }
}

bool waitSucceeded(pid_t pid) {
  int status = 0;
  // Waiting is retried on EINTR. Any other failure counts as the child not succeeding.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // Only a normal exit with status 0 counts as success. A child killed by a signal fails.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Standard output of "program -w /", or nothing when it cannot run or fails. No shell is involved.
std::optional<std::string> runCygpath(const std::string& program) {
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of any other program that is started. In the child, the
  // dup2 onto descriptor 1 clears that flag for stdout only.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin and stderr go to /dev/null, so the child cannot read the terminal or print to it.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-w"), const_cast<char*>("/"), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out = readAllFrom(fds[0]);
  ::close(fds[0]);
  // The output is discarded when the child did not exit with status 0.
  if (!waitSucceeded(pid)) return std::nullopt;
  return out;
}

std::string trimRoot(std::string_view root) { return std::string(text::trimRight(text::trim(root), "\\/")); }

bool hasDrivePrefix(const std::string& path) {
  if (path.size() < 3) return false;
  char letter = path[0];
  bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  // Requires a letter, a colon and a separator, so "C:/x" matches but "C:" and "C:x" do not.
  return isLetter && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

std::string forwardSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string mapElements(const std::string& paths, char sep, std::string (*fn)(const std::string&)) {
  // An empty list stays empty instead of becoming a single mapped element.
  if (paths.empty()) return paths;
  std::vector<std::string> parts;
  for (std::string_view part : splitAll(paths, sep)) parts.push_back(fn(std::string(part)));
  return joinAll(parts, sep);
}

std::string leadingSlash(std::string path) {
  if (!path.starts_with('/')) path.insert(0, 1, '/');
  return path;
}

}  // namespace

std::string computeMSYSRoot() {
  auto program = findCygpath();
  if (!program) return {};
  auto out = runCygpath(*program);
  return out ? trimRoot(*out) : std::string();
}

std::string getMSYSRoot() {
  static std::once_flag once;
  static std::string root;
  // call_once computes the root once, even with concurrent callers. An empty result is cached too,
  // so cygpath is never retried.
  std::call_once(once, [] { root = computeMSYSRoot(); });
  return root;
}

std::string normalizeMSYSPathWithRoot(const std::string& path, const std::string& root) {
  if (!hasDrivePrefix(path)) return path;
  std::string p = forwardSlashes(path);
  std::string r = forwardSlashes(root);
  if (!r.empty()) {
    // With root "C:/msys64", "C:/msys64/docs" gives "/docs". The required '/' keeps "C:/msys64x"
    // from matching.
    if (p.starts_with(r + "/")) return p.substr(r.size());
    if (p == r) return "/";
  }
  // Without a known root the directories the shell put in front cannot be told apart from the
  // user's own, so only the last name is kept.
  auto names = splitAll(p, '/');
  // "C:/a/b" splits into three names and gives "/b". "C:/a" has only two and is returned as
  // written, backslashes included.
  if (names.size() > 2) return "/" + std::string(names.back());
  return path;
}

std::string normalizeMSYSPath(const std::string& path) {
  // A path without a drive prefix returns before getMSYSRoot, so cygpath is not run for it.
  if (!hasDrivePrefix(path)) return path;
  return normalizeMSYSPathWithRoot(path, getMSYSRoot());
}

std::string normalizeMSYSPaths(const std::string& paths) { return mapElements(paths, '|', normalizeMSYSPath); }

std::string normalizeMSYSPathsComma(const std::string& paths) { return mapElements(paths, ',', normalizeMSYSPath); }

std::string slashPrefixed(const std::string& path) {
  std::string p = normalizeMSYSPath(path);
  // An empty path stays empty here, while slashConverted turns it into "/".
  return p.empty() ? p : leadingSlash(std::move(p));
}

std::string slashPrefixedPaths(const std::string& paths) { return mapElements(paths, '|', slashPrefixed); }

std::string slashConverted(const std::string& path) { return leadingSlash(forwardSlashes(path)); }

}  // namespace lvc::cmdkit
