#pragma once
// Runs the built program as a child process in a private home and configuration directory.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lvc::e2e {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The program running in the background, its output going to files. Dropped unfinished, it is killed.
class Running {
 public:
  Running(pid_t pid, std::string outPath, std::string errPath);
  ~Running();
  Running(Running&& other) noexcept;
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  Running& operator=(Running&&) = delete;

  pid_t pid() const { return pid_; }
  // What it has written to standard error so far.
  std::string errSoFar() const;
  bool signal(int sig) const;
  // Waits for the end; a program still running after `limit` is killed and reported as exit code -1.
  RunResult finish(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  std::string outPath_, errPath_;
};

// Polls `done` every 10 ms until it answers true (true) or `limit` passed (false).
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& home() const { return home_; }
  std::string configDir() const { return home_ + "/.lvc"; }
  // Environment for the child on top of a minimal base (PATH, HOME, LVC_CONFIG_DIR); nullopt unsets.
  std::map<std::string, std::optional<std::string>> env;
  std::string cwd;

  RunResult run(const std::vector<std::string>& args, const std::string& binary = LVC_BINARY) const;
  // Starts the program without waiting for it; standard input is /dev/null.
  Running start(const std::vector<std::string>& args, const std::string& binary = LVC_BINARY) const;
  // As run, but a run still going after `limit` is killed and reported as exit code -1.
  RunResult runWithin(std::chrono::milliseconds limit, const std::vector<std::string>& args,
                      const std::string& binary = LVC_BINARY) const;
  // Runs the program with a pseudo-terminal as its standard input, output and error (all of it lands
  // in out, with the terminal's CR LF line ends). Once the output shows prompt, answer is typed; a
  // run that is still going after 60 seconds is killed and reported as exit code -1.
  RunResult runInTerminal(const std::vector<std::string>& args, const std::string& prompt = "",
                          const std::string& answer = "") const;
  // Makes soname fail to load in the program, as a library that is not installed does: an empty file of
  // that name is found first on the library path. Returns the loader's path to it.
  std::string breakLibrary(const std::string& soname);

 private:
  std::vector<std::string> environment() const;
  std::string home_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);
unsigned fileMode(const std::string& path);
bool exists(const std::string& path);
// Runs a shell snippet with bash (or another shell) and returns its result.
RunResult runShell(const std::string& shell, const std::string& script,
                   const std::map<std::string, std::string>& env = {});

}  // namespace lvc::e2e
