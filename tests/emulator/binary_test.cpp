// The lvc-emulator program: its address line, loopback-only binding and a clean stop on SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

// environ is passed to posix_spawn so the emulator child inherits the test's own environment.
extern char** environ;

namespace {

// A pid of -1 marks a failed spawn. out is the read end of a pipe carrying the child's stdout.
struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
};

// The emulator binary path is put first as argv[0]. The child's stdout is duplicated onto the
// pipe's write end. If pipe() fails, the result has pid -1 and a null out.
Child spawn(std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  args.insert(args.begin(), LVC_EMULATOR_BINARY);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child c;
  if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its own write end. Otherwise the pipe would stay open after the child
  // exits, and fgetc would block instead of returning EOF.
  close(fds[1]);
  c.out = fdopen(fds[0], "r");
  return c;
}

// Returns the exit code. A child killed by a signal gives 128 plus the signal number, and a failed
// waitpid gives -1.
int wait_exit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Binary, PrintsItsAddressServesAndStopsOnSigterm) {
  // Port 0 lets the emulator choose a free port. The test learns that port from the single
  // announced line.
  Child c = spawn({"--port", "0"});
  ASSERT_GT(c.pid, 0);
  ASSERT_NE(c.out, nullptr);
  char line[256] = {};
  ASSERT_NE(fgets(line, sizeof line, c.out), nullptr);
  std::smatch m;
  const std::string text = line;
  ASSERT_TRUE(std::regex_match(text, m, std::regex("lvc-emulator listening on http://127\\.0\\.0\\.1:(\\d+)\n")))
      << text;

  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  auto res = client.Get("/__emulator/requests");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  ASSERT_EQ(kill(c.pid, SIGTERM), 0);
  // SIGTERM must lead to exit code 0, not to 143 (128 + 15) as a death by signal would.
  EXPECT_EQ(wait_exit(c.pid), 0);
  EXPECT_EQ(fgetc(c.out), EOF);  // exactly one line was printed
  fclose(c.out);
}

// The command line's latency and rate faults are the ones the control endpoints show and change.
TEST(Binary, LatencyAndRateFaultsFromTheCommandLine) {
  // "500:1" arms http500 at rate 1, so every request fails, and the 100 ms latency applies even to
  // those failures.
  Child c = spawn({"--port", "0", "--latency-ms", "100", "--fault-rate", "500:1", "--fault-seed", "7"});
  ASSERT_GT(c.pid, 0);
  char line[256] = {};
  ASSERT_NE(fgets(line, sizeof line, c.out), nullptr);
  const std::string text = line;
  // The port is the text after the last colon; std::stoi stops at the trailing newline.
  httplib::Client client("127.0.0.1", std::stoi(text.substr(text.rfind(':') + 1)));

  const auto start = std::chrono::steady_clock::now();
  auto res = client.Get("/m-api/1/file/ls");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  auto latency = client.Get("/__emulator/latency");
  ASSERT_TRUE(latency);
  EXPECT_EQ(latency->body, R"({"latency_ms":100})");
  auto faults = client.Get("/__emulator/faults");
  ASSERT_TRUE(faults);
  // A fault given on the command line is listed like an armed rate fault: any path, count -1.
  EXPECT_EQ(faults->body, R"({"faults":[{"count":-1,"kind":"http500","path":"*","rate":1.0}]})");

  ASSERT_EQ(kill(c.pid, SIGTERM), 0);
  EXPECT_EQ(wait_exit(c.pid), 0);
  fclose(c.out);
}

// Each argument set must exit with code 2 and print nothing. They cover non-loopback hosts, a port
// above 65535, a flag missing its value, an unknown flag, a missing config file, a latency outside
// 0..600000, and fault rates that are malformed, above 1, or summing above 1 (0.6 + 0.6). A
// negative seed is refused too.
TEST(Binary, RefusesBadArgumentsAndNonLoopbackHosts) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--host", "0.0.0.0", "--port", "0"},
           {"--host", "192.168.1.1"},
           {"--port", "70000"},
           {"--port"},
           {"--bogus", "1"},
           {"--config", "/nonexistent/emulator.json", "--port", "0"},
           {"--latency-ms", "-1", "--port", "0"},
           {"--latency-ms", "600001", "--port", "0"},
           {"--fault-rate", "500", "--port", "0"},
           {"--fault-rate", "500:1.5", "--port", "0"},
           {"--fault-rate", "explode:0.1", "--port", "0"},
           {"--fault-rate", "500:0.6", "--fault-rate", "reset:0.6", "--port", "0"},
           {"--fault-seed", "-1", "--port", "0"}}) {
    Child c = spawn(args);
    ASSERT_GT(c.pid, 0);
    // args.front() names the failing set in the output.
    EXPECT_EQ(wait_exit(c.pid), 2) << args.front();
    EXPECT_EQ(fgetc(c.out), EOF);
    fclose(c.out);
  }
}

}  // namespace
