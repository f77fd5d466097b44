#include "auth/time_text.hpp"

#include <algorithm>

#include "text/rfc3339.hpp"

namespace lvc::auth {

using namespace std::chrono;

Time now() { return floor<microseconds>(system_clock::now()); }

Time addSeconds(Time t, std::int64_t secs) {
  // Compared in seconds: a large count in microseconds would overflow.
  if (secs >= duration_cast<seconds>(kLatestTime - t).count()) return kLatestTime;
  if (secs <= duration_cast<seconds>(kEarliestTime - t).count()) return kEarliestTime;
  return t + seconds(secs);
}

std::string formatTime(Time t) {
  // The zero time is written in UTC, whatever the local zone.
  if (t == kZeroTime) return text::formatRfc3339(text::toInstant(t));
  return text::formatLocalRfc3339(text::toInstant(std::clamp(t, kEarliestTime, kLatestTime)));
}

Result<Time> parseTime(std::string_view value) {
  auto instant = text::parseRfc3339(value);
  if (!instant) return fail(plainError(instant.error()));
  return Time{seconds(instant->seconds)} + duration_cast<microseconds>(nanoseconds(instant->nanos));
}

}  // namespace lvc::auth
