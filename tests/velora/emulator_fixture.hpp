#pragma once
// The local service emulator as a child process on a free loopback port, with its test controls
// (request log, fault injection). One instance per test suite is enough.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

extern char** environ;

namespace lvc::testsupport {

class EmulatorProcess {
 public:
  EmulatorProcess() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const char* argv[] = {LVC_EMULATOR_BINARY, "--port", "0", nullptr};
    const int rc = ::posix_spawn(&pid_, LVC_EMULATOR_BINARY, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(fds[0]);
      return;
    }
    baseURL_ = readAddress(fds[0]);
    ::close(fds[0]);
  }
  ~EmulatorProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;

  // Empty when the emulator did not start; fixtures assert on it.
  std::string baseURL() const { return baseURL_; }

  nlohmann::json requests() const {
    auto res = control().Get("/__emulator/requests");
    if (!res || res->status != 200) return nlohmann::json::object();
    return nlohmann::json::parse(res->body, nullptr, false);
  }
  void clearRequests() const { control().Delete("/__emulator/requests"); }
  void addFault(const nlohmann::json& fault) const {
    control().Post("/__emulator/faults", fault.dump(), "application/json");
  }

 private:
  // The one line "lvc-emulator listening on http://127.0.0.1:<port>".
  static std::string readAddress(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    const auto at = line.find("http://");
    return at == std::string::npos ? std::string() : line.substr(at);
  }
  httplib::Client control() const { return httplib::Client(baseURL_); }

  pid_t pid_ = -1;
  std::string baseURL_;
};

}  // namespace lvc::testsupport
