/*
 * Runs the program under test inside a Sandbox: a temporary directory that serves as HOME and
 * holds the configuration directory, with a minimal environment. run() collects both output
 * streams through pipes and waits for the exit. start() sends output to files and returns a
 * Running handle that owns the child until finish() or destruction. runInTerminal() drives the
 * program through a pseudo-terminal and can type an answer once a prompt appears. Free helpers
 * read and write files, query modes and run shell snippets in their own environment.
 */
#include "e2e/harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace lvc::e2e {
namespace {

// The pointers point into texts, so texts must outlive the result. The trailing null ends the list
// as argv and envp require, and const_cast only fits the exec signature.
std::vector<char*> cStrings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (const auto& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

// Follows the shell convention: a normal exit gives its status, and death by a signal gives 128
// plus the signal number, for example 137 for SIGKILL.
int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Spawns argv with the environment, feeds nothing on stdin, and collects both output streams.
RunResult spawnAndCollect(const std::vector<std::string>& argv, const std::vector<std::string>& envList,
                          const std::string& cwd) {
  // Standard input is /dev/null, so a prompt for input sees end of file at once instead of hanging
  // the test.
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  auto cargv = cStrings(argv);
  auto cenv = cStrings(envList);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends; otherwise read() would never see end of file after the
  // child exits.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) throw std::runtime_error("spawn " + argv[0]);

  RunResult result;
  // Both pipes are polled together so that a child filling one pipe buffer cannot stall while the
  // parent waits on the other.
  std::array<pollfd, 2> fds{{{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[8192];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        // Zero (end of file) or an error closes that stream. poll() ignores a negative fd, so the
        // stream drops out of later rounds.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  // The child is reaped only after both streams have closed.
  waitpid(pid, &status, 0);
  result.exitCode = exitCodeOf(status);
  return result;
}

}  // namespace

Running::Running(pid_t pid, std::string outPath, std::string errPath)
    : pid_(pid), outPath_(std::move(outPath)), errPath_(std::move(errPath)) {}

// The moved-from handle gets pid -1, so its destructor does not kill the child that now belongs to
// this one.
Running::Running(Running&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), outPath_(std::move(other.outPath_)), errPath_(std::move(other.errPath_)) {}

// A handle that was finished or moved from holds -1 and does nothing. Otherwise the child is
// killed and reaped so it does not outlive the test.
Running::~Running() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string Running::errSoFar() const { return readFile(errPath_); }

// Returns false after finish(), because pid_ is -1 by then.
bool Running::signal(int sig) const { return pid_ > 0 && kill(pid_, sig) == 0; }

RunResult Running::finish(std::chrono::milliseconds limit) {
  RunResult result;
  int status = 0;
  // WNOHANG lets pollUntil check every 10 ms whether the child has exited without blocking.
  const bool ended = pollUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // Marks the child as reaped so the destructor leaves it alone.
  pid_ = -1;
  result.exitCode = ended ? exitCodeOf(status) : -1;
  // The output files are read even after a timeout, so a killed run still reports what it wrote.
  result.out = readFile(outPath_);
  result.err = readFile(errPath_);
  return result;
}

// done() is checked before the deadline, so a zero limit still calls it once, and a condition that
// becomes true exactly at the deadline still counts.
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// mkdtemp replaces the six X characters to create a fresh directory. The working directory starts
// out as that home.
Sandbox::Sandbox() {
  char tmpl[] = "/tmp/lvc-e2e-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
  home_ = tmpl;
  cwd = home_;
}

// The error_code overload keeps cleanup from throwing out of the destructor.
Sandbox::~Sandbox() {
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

// The std::map holds one value per key. An env entry replaces a base value or adds a new one, and
// nullopt removes it: env["HOME"] = std::nullopt leaves the child with no HOME.
std::vector<std::string> Sandbox::environment() const {
  std::map<std::string, std::string> merged = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", home_}, {"LVC_CONFIG_DIR", configDir()}};
  for (const auto& [k, v] : env) {
    if (v) {
      merged[k] = *v;
    } else {
      merged.erase(k);
    }
  }
  std::vector<std::string> envList;
  for (const auto& [k, v] : merged) envList.push_back(k + "=" + v);
  return envList;
}

// The binary goes first, as argv[0], followed by the caller's arguments.
RunResult Sandbox::run(const std::vector<std::string>& args, const std::string& binary) const {
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawnAndCollect(argv, environment(), cwd);
}

// The counter is static, so it is shared by all sandboxes in the process and each start gets its
// own .runN.out and .runN.err in the home. The files are truncated, readable only by the owner,
// and removed with the sandbox.
Running Sandbox::start(const std::vector<std::string>& args, const std::string& binary) const {
  static int runs = 0;
  const std::string base = home_ + "/.run" + std::to_string(++runs);
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), args.begin(), args.end());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const std::vector<std::string> envList = environment();
  auto cargv = cStrings(argv);
  auto cenv = cStrings(envList);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("spawn " + binary);
  return Running(pid, base + ".out", base + ".err");
}

RunResult Sandbox::runWithin(std::chrono::milliseconds limit, const std::vector<std::string>& args,
                             const std::string& binary) const {
  return start(args, binary).finish(limit);
}

// Uses forkpty instead of posix_spawn so that the child gets the terminal as its controlling tty.
// The size is 24 rows by 100 columns, and a failed chdir or exec exits with 127.
RunResult Sandbox::runInTerminal(const std::vector<std::string>& args, const std::string& prompt,
                                 const std::string& answer) const {
  std::vector<std::string> argv{LVC_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envList = environment();
  auto cargv = cStrings(argv);
  auto cenv = cStrings(envList);
  winsize size{24, 100, 0, 0};
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  RunResult result;
  // With neither prompt nor answer there is nothing to type, and with only an answer it is typed
  // before any output is read.
  bool answered = prompt.empty() && answer.empty();
  if (prompt.empty() && !answer.empty()) {
    (void)!write(master, answer.data(), answer.size());
    answered = true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    // The poll timeout is the time left before the 60-second deadline, so a silent child cannot
    // block past it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      close(master);
      result.exitCode = -1;
      return result;
    }
    // A poll timeout loops back to the deadline check, which kills the child and reports -1.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[8192];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program and its children closed the terminal
    result.out.append(buf, static_cast<size_t>(n));
    // The prompt is searched in all output collected so far, so a prompt split across two reads
    // still matches. The answer is typed only once.
    if (!answered && result.out.find(prompt) != std::string::npos) {
      (void)!write(master, answer.data(), answer.size());
      answered = true;
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = exitCodeOf(status);
  return result;
}

// A path that cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sets LD_LIBRARY_PATH in env, so only runs started afterwards from this sandbox see the empty
// file, and any earlier value there is replaced.
std::string Sandbox::breakLibrary(const std::string& soname) {
  const std::string dir = home_ + "/broken-libs";
  writeFile(dir + "/" + soname, "");
  env["LD_LIBRARY_PATH"] = dir;
  return dir + "/" + soname;
}

// Creates the parent directories first, so a path under a directory that does not exist yet can be
// written.
void writeFile(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// Keeps the permission, setuid, setgid and sticky bits, for example 0600 for the files start()
// creates, and returns 0 if stat fails.
unsigned fileMode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Does not use a sandbox environment: PATH, HOME=/tmp and TERM=dumb come first, then the caller's
// entries. The empty working directory leaves the child in the test's own directory.
RunResult runShell(const std::string& shell, const std::string& script, const std::map<std::string, std::string>& env) {
  std::vector<std::string> envList{"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/tmp", "TERM=dumb"};
  for (const auto& [k, v] : env) envList.push_back(k + "=" + v);
  return spawnAndCollect({shell, "-c", script}, envList, "");
}

}  // namespace lvc::e2e
