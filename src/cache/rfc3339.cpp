/*
 * Converts between cache Time and RFC 3339 text through text::Instant. When reading, the year-1
 * zero time maps to a default Time and out-of-range instants are clamped.
 */
#include "cache/rfc3339.hpp"

#include <cstdint>
#include <limits>

#include "text/rfc3339.hpp"

namespace lvc::cache {
namespace {

using namespace std::chrono;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// The zero time of year 1, which snapshots written without a time carry.
constexpr std::int64_t kZeroTimeSeconds = sys_seconds{sys_days{year{1} / 1 / 1}}.time_since_epoch().count();

Time fromInstant(text::Instant t) {
  if (t.seconds == kZeroTimeSeconds && t.nanos == 0) return Time{};
  // The largest whole-second count Time can hold, less one second, so adding the nanoseconds
  // cannot overflow.
  constexpr std::int64_t limit = std::numeric_limits<Time::rep>::max() / kNanosPerSecond - 1;
  if (t.seconds > limit) return Time::max();
  if (t.seconds < -limit) return Time::min();
  return Time{duration_cast<Time::duration>(seconds(t.seconds) + nanoseconds(t.nanos))};
}

}  // namespace

std::string formatTime(Time t) { return text::formatRfc3339(text::toInstant(t)); }

Result<Time> parseTime(std::string_view value) {
  auto instant = text::parseRfc3339(value);
  if (!instant) return fail(plainError(instant.error()));
  return fromInstant(*instant);
}

}  // namespace lvc::cache
