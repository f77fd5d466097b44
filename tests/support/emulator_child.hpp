#pragma once
// The local service emulator as a child process on a free loopback port, stopped with the object.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace lvc::testsupport {

class EmulatorChild {
 public:
  // envp: the child's environment (an empty one by default, so nothing of the test's leaks in);
  // extraArgs follow "--port 0" (for example "--config", path).
  explicit EmulatorChild(char* const* envp = kEmptyEnvironment, const std::vector<std::string>& extraArgs = {}) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<const char*> argv{LVC_EMULATOR_BINARY, "--port", "0"};
    for (const auto& arg : extraArgs) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, LVC_EMULATOR_BINARY, &actions, nullptr, const_cast<char**>(argv.data()),
                                 const_cast<char**>(envp));
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
    } else {
      baseURL_ = readAddress(fds[0]);
    }
    ::close(fds[0]);
  }
  ~EmulatorChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  EmulatorChild(const EmulatorChild&) = delete;
  EmulatorChild& operator=(const EmulatorChild&) = delete;

  // Empty when the emulator did not start.
  const std::string& baseURL() const { return baseURL_; }

 private:
  static inline char* const kEmptyEnvironment[] = {nullptr};

  // The one line "lvc-emulator listening on http://127.0.0.1:<port>".
  static std::string readAddress(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    const auto at = line.find("http://");
    return at == std::string::npos ? std::string() : line.substr(at);
  }

  pid_t pid_ = -1;
  std::string baseURL_;
};

}  // namespace lvc::testsupport
