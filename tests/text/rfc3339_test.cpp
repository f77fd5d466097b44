/*
 * Checks the RFC 3339 parser and formatters against fixed instants, where an Instant is whole
 * seconds plus non-negative nanoseconds, and the local formatter under a POSIX TZ pinned by
 * ZoneGuard.
 */
#include "text/rfc3339.hpp"

#include <gtest/gtest.h>

#include "support/env_guard.hpp"

namespace lvc::text {
namespace {

using namespace std::chrono;

// 2024-05-01T12:30:05Z
constexpr std::int64_t kSample = 1714566605;

// Offsets are subtracted to reach UTC: 20:30:05+08:00 and 09:00:05-03:30 both give kSample, and a
// time before the epoch floors, so 23:59:59.5 on 1969-12-31 is -1 s plus 500,000,000 ns.
TEST(ParseRfc3339, EveryFractionLengthAndZone) {
  struct Case {
    const char* text;
    Instant want;
  } cases[] = {
      {"2024-05-01T12:30:05Z", {kSample, 0}},
      {"2024-05-01T12:30:05.25Z", {kSample, 250'000'000}},
      {"2024-05-01T20:30:05.250000000+08:00", {kSample, 250'000'000}},
      {"2024-05-01T09:00:05.2500000019-03:30", {kSample, 250'000'001}},  // digits past nanoseconds drop
      {"1970-01-01T00:00:00Z", {0, 0}},
      {"1969-12-31T23:59:59.5Z", {-1, 500'000'000}},
      {"0001-01-01T00:00:00Z", {-62135596800, 0}},
      {"9999-12-31T23:59:59Z", {253402300799, 0}},
  };
  for (const auto& c : cases) {
    auto got = parseRfc3339(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error();
    EXPECT_EQ(got->seconds, c.want.seconds) << c.text;
    EXPECT_EQ(got->nanos, c.want.nanos) << c.text;
  }
}

// Every failure carries the same message with the input quoted; the list covers a missing T or
// zone, impossible dates and times such as 30 February, hour 24 and second 60, an empty fraction,
// an offset without colon, a lower-case z and trailing text.
TEST(ParseRfc3339, RejectsWhatIsNotRfc3339WithTheMessageToShow) {
  for (const char* text : {"", "2024-05-01", "2024-05-01 12:30:05Z", "2024-05-01T12:30:05", "2024-13-01T00:00:00Z",
                           "2024-02-30T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T12:60:00Z",
                           "2024-05-01T12:30:60Z", "2024-05-01T12:30:05.Z", "2024-05-01T12:30:05+0800",
                           "2024-05-01T12:30:05+24:00", "2024-05-01T12:30:05z", "+024-05-01T12:30:05Z",
                           "2024-05-01T12:30:05Z trailing", "1715000000"}) {
    auto got = parseRfc3339(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error(), "parsing time \"" + std::string(text) + "\": not an RFC 3339 time");
  }
}

// Digits 0 prints the shortest fraction with trailing zeros dropped; a positive count prints
// exactly that many, truncated, so 5,999,999 ns gives .005. Offsets keep whole minutes only: 8 h 5
// min 43 s prints +08:05 and shifts the clock by 8 h 5 min.
TEST(FormatRfc3339, OffsetAndFractionForms) {
  struct Case {
    Instant t;
    long offset;
    int digits;
    const char* want;
  } cases[] = {
      {{kSample, 0}, 0, 0, "2024-05-01T12:30:05Z"},
      {{kSample, 250'000'000}, 0, 0, "2024-05-01T12:30:05.25Z"},
      {{kSample, 1'000}, 0, 0, "2024-05-01T12:30:05.000001Z"},
      {{kSample, 1}, 0, 0, "2024-05-01T12:30:05.000000001Z"},
      {{kSample, 0}, 0, 3, "2024-05-01T12:30:05.000Z"},
      {{kSample, 5'999'999}, 0, 3, "2024-05-01T12:30:05.005Z"},  // cut, not rounded
      {{kSample, 250'000'000}, 8 * 3600, 0, "2024-05-01T20:30:05.25+08:00"},
      {{kSample, 0}, -(3 * 3600 + 1800), 0, "2024-05-01T09:00:05-03:30"},
      {{kSample, 0}, 8 * 3600 + 5 * 60 + 43, 0, "2024-05-01T20:35:05+08:05"},  // whole minutes only
      {{kSample, 0}, -(5 * 60 + 2), 0, "2024-05-01T12:25:05-00:05"},
      {{-62135596800, 0}, 0, 0, "0001-01-01T00:00:00Z"},
      {{-1, 500'000'000}, 0, 0, "1969-12-31T23:59:59.5Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatRfc3339(c.t, c.offset, c.digits), c.want) << c.want;
}

TEST(FormatRfc3339, ReadsBackWhatItWrites) {
  for (Instant t : {Instant{kSample, 123'456'789}, Instant{0, 0}, Instant{-62135596800, 1}}) {
    for (long offset : {0L, 8 * 3600L, -(9 * 3600L + 30 * 60)}) {
      // With no digit count the formatter must keep every nanosecond, as nanos 1 in year 1 shows.
      auto back = parseRfc3339(formatRfc3339(t, offset));
      ASSERT_TRUE(back) << back.error();
      EXPECT_EQ(back->seconds, t.seconds);
      EXPECT_EQ(back->nanos, t.nanos);
    }
  }
}

TEST(FormatLocalRfc3339, UsesTheZoneInForceAtTheInstant) {
  testsupport::ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // The rule gives +02:00 in May and +01:00 in January, both for 12:30:05 UTC.
  EXPECT_EQ(formatLocalRfc3339({kSample, 0}), "2024-05-01T14:30:05+02:00");
  EXPECT_EQ(formatLocalRfc3339({1704112205, 0}, 3), "2024-01-01T13:30:05.000+01:00");
  // A zero offset prints as Z.
  zone.use("UTC0");
  EXPECT_EQ(formatLocalRfc3339({kSample, 0}), "2024-05-01T12:30:05Z");
}

TEST(ToInstant, SplitsBeforeAndAfterTheEpoch) {
  const Instant after = toInstant(sys_time<microseconds>{seconds(kSample) + 250ms});
  EXPECT_EQ(after.seconds, kSample);
  EXPECT_EQ(after.nanos, 250'000'000);
  // -1.5 s floors to -2 s plus 500,000,000 ns.
  const Instant before = toInstant(system_clock::time_point{-1500ms});
  EXPECT_EQ(before.seconds, -2);
  EXPECT_EQ(before.nanos, 500'000'000);
}

}  // namespace
}  // namespace lvc::text
