#include <fmt/core.h>

#include <ctime>

#include "logging/logger.hpp"

namespace lvc::logging {
namespace {

using std::chrono::system_clock;

struct Split {
  std::time_t seconds;
  long nanos;  // 0 .. 999'999'999, also for times before the epoch
};

Split split(system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  auto secs = ns / 1'000'000'000;
  auto rest = ns % 1'000'000'000;
  if (rest < 0) {
    rest += 1'000'000'000;
    --secs;
  }
  return {static_cast<std::time_t>(secs), static_cast<long>(rest)};
}

std::string offsetText(long gmtoff) {
  if (gmtoff == 0) return "Z";
  char sign = gmtoff < 0 ? '-' : '+';
  long minutes = (gmtoff < 0 ? -gmtoff : gmtoff) / 60;
  return fmt::format("{}{:02}:{:02}", sign, minutes / 60, minutes % 60);
}

// Date and time of day without fraction, and the zone offset, both in local time.
std::pair<std::string, std::string> localParts(std::time_t seconds) {
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return {fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec),
          offsetText(tm.tm_gmtoff)};
}

}  // namespace

std::string formatRFC3339Millis(system_clock::time_point t) {
  Split s = split(t);
  auto [base, offset] = localParts(s.seconds);
  return fmt::format("{}.{:03}{}", base, s.nanos / 1'000'000, offset);
}

std::string formatRFC3339Nano(system_clock::time_point t) {
  Split s = split(t);
  auto [base, offset] = localParts(s.seconds);
  if (s.nanos == 0) return base + offset;
  std::string fraction = fmt::format("{:09}", s.nanos);
  fraction.erase(fraction.find_last_not_of('0') + 1);
  return base + "." + fraction + offset;
}

}  // namespace lvc::logging
