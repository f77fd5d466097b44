/*
 * Starts a program with posix_spawn, its output and error sent into one pipe, and bounds reading
 * and reaping by a single deadline. runWithLimit reads the pipe until every writer has closed it,
 * then polls the child's status. If either step runs past the deadline, the child's process group
 * is killed and reaped before the time-out error is returned. The two wrappers destroy the spawn
 * action and attribute objects on every path out of spawn.
 */
#include "upgrade/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <optional>
#include <thread>

extern char** environ;

namespace lvc::upgrade {
namespace {

using Clock = std::chrono::steady_clock;

// Past 1 MiB, bytes are still read but dropped, so the child keeps being drained rather than
// blocking on a full pipe.
constexpr std::size_t kMaxKept = 1 << 20;

Err systemError(const std::string& what, int errnum) { return plainError(what + ": " + std::strerror(errnum)); }

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attr_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args, int outFd) {
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  // Descriptors 1 and 2 become copies of the pipe's write end; dup2 clears close-on-exec on the
  // copies, while the original, opened O_CLOEXEC, closes at exec.
  posix_spawn_file_actions_adddup2(actions.get(), outFd, 1);
  posix_spawn_file_actions_adddup2(actions.get(), outFd, 2);
  SpawnAttributes attributes;
  // Group 0 puts the child in a new group led by itself, so its pid is also the group id that
  // killAndReap signals as -pid.
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(attributes.get(), 0);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (rc != 0) return fail(systemError("start " + program, rc));
  return pid;
}

// Reads until the pipe ends or the deadline passes; false when the deadline passed first.
bool readUntil(int fd, Clock::time_point deadline, std::string& out) {
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // A zero from poll is the time-out and returns false; the remaining time is recomputed at the
    // top of each pass, so EINTR retries never extend the deadline.
    if (ready <= 0) return ready < 0;  // a failed poll ends reading like a closed pipe
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte read is end of file: every copy of the write end, the child's own children's
    // included, has closed.
    if (n <= 0) return true;
    if (out.size() < kMaxKept) out.append(buffer, static_cast<std::size_t>(std::min<ssize_t>(n, kMaxKept - out.size())));
  }
}

// The child's status once it ends before the deadline; nullopt when it is still running then.
std::optional<int> waitUntil(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return 0;  // nothing left to wait for
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void killAndReap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<ChildOutput> runWithLimit(const std::string& program, const std::vector<std::string>& args,
                                 std::chrono::milliseconds limit) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(systemError("pipe", errno));
  // The parent closes its write end right after spawning; while it stays open the read loop could
  // never see end of file.
  auto pid = spawn(program, args, fds[1]);
  ::close(fds[1]);
  if (!pid) {
    ::close(fds[0]);
    return fail(pid.error());
  }
  ChildOutput result;
  const auto deadline = Clock::now() + limit;
  const bool drained = readUntil(fds[0], deadline, result.output);
  ::close(fds[0]);
  // When reading ran out of time the child is killed without waiting; otherwise the same deadline
  // bounds the wait, so the whole run stays near limit.
  std::optional<int> status = drained ? waitUntil(*pid, deadline) : std::nullopt;
  if (!status) {
    killAndReap(*pid);
    return fail(plainError(fmt::format("运行超过 {:g} 秒仍未结束，已终止", static_cast<double>(limit.count()) / 1000.0)));
  }
  const int code = *status;
  if (WIFSIGNALED(code)) return fail(plainError(fmt::format("signal: {}", strsignal(WTERMSIG(code)))));
  if (WEXITSTATUS(code) != 0) return fail(plainError(fmt::format("exit status {}", WEXITSTATUS(code))));
  return result;
}

}  // namespace lvc::upgrade
