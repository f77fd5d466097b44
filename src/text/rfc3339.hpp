#pragma once
// RFC 3339 time text, "YYYY-MM-DDThh:mm:ss[.fraction](Z|±hh:mm)", read and written in one place.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lvc::text {

// An instant as the text carries it: whole seconds since the Unix epoch (UTC) and nanoseconds into
// that second.
struct Instant {
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
};

template <class Duration>
Instant toInstant(std::chrono::sys_time<Duration> t) {
  const auto secs = std::chrono::floor<std::chrono::seconds>(t);
  return {secs.time_since_epoch().count(), std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count()};
}

// Any number of fraction digits (those past nanoseconds are dropped) and a "Z" or ±hh:mm zone. The
// error is the message to show: parsing time "<text>": not an RFC 3339 time.
std::expected<Instant, std::string> parseRfc3339(std::string_view text);
// The wall time offsetSeconds east of UTC, and "Z" for a zero offset. The text carries whole minutes
// of offset, so historic offsets such as +08:05:43 lose their seconds (and the wall time with them).
// The fraction has fractionDigits digits, or with 0 the nanoseconds without trailing zeros (none for a
// whole second).
std::string formatRfc3339(Instant t, long offsetSeconds = 0, int fractionDigits = 0);
// The same in the local zone at that instant.
std::string formatLocalRfc3339(Instant t, int fractionDigits = 0);

}  // namespace lvc::text
