#pragma once
// What every fuzz target shares: a private home and config directory, a reader that cuts the input into
// the pieces a target needs, and checks that stop the run where an invariant breaks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lvc::fuzz {

// A fresh temporary directory, made once per process and removed at exit; HOME, LVC_CONFIG_DIR,
// LVC_CACHE_DIR and XDG_CONFIG_HOME point into it, so no target reads or writes the user's own files
// (and TZ names a fixed zone).
const std::string& privateDir();

// Takes the input apart front to back; once it is used up every read gives zero or empty.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}
  std::uint8_t byte();
  // The text up to the next separator (dropped), or all that is left.
  std::string_view until(char separator);
  std::string_view rest() const { return rest_; }
  // What is left cut at every separator.
  std::vector<std::string> split(char separator) const;

 private:
  std::string_view rest_;
};

[[noreturn]] void checkFailed(const char* condition, const char* file, int line);

// The whole file, or an empty text when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view content);

}  // namespace lvc::fuzz

// An invariant of the code under test: on failure it names the condition and aborts, which libFuzzer
// records as a crash (with the input) and the replay test as a failure.
#define LVC_FUZZ_CHECK(cond) \
  ((cond) ? static_cast<void>(0) : ::lvc::fuzz::checkFailed(#cond, __FILE__, __LINE__))
