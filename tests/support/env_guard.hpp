#pragma once
// Sets or clears environment variables (and the local zone) for one test and restores what was there.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lvc::testsupport {

class EnvGuard {
 public:
  EnvGuard() = default;
  // One variable: set to value, or cleared when value is empty (nullopt).
  EnvGuard(const char* name, std::optional<std::string> value) { set(name, std::move(value)); }
  ~EnvGuard() { restore(); }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  void set(const char* name, std::optional<std::string> value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    apply(name, value);
  }
  void unset(const char* name) { set(name, std::nullopt); }
  // Puts back what was there before the first change, last change first.
  void restore() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
    saved_.clear();
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Pins the local zone for one scope (POSIX zone texts such as "CST-8" need no zone database).
class ZoneGuard {
 public:
  ZoneGuard() = default;
  explicit ZoneGuard(const char* tz) { use(tz); }
  ~ZoneGuard() {
    env_.restore();
    ::tzset();
  }
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

  void use(const char* tz) {
    env_.set("TZ", tz);
    ::tzset();
  }

 private:
  EnvGuard env_;
};

}  // namespace lvc::testsupport
