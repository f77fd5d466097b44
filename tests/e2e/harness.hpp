#pragma once
// Runs the built program as a child process in a private home and configuration directory.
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
  // Runs the program with a pseudo-terminal as its standard input, output and error (all of it lands
  // in out, with the terminal's CR LF line ends). Once the output shows prompt, answer is typed; a
  // run that is still going after 60 seconds is killed and reported as exit code -1.
  RunResult runInTerminal(const std::vector<std::string>& args, const std::string& prompt = "",
                          const std::string& answer = "") const;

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
