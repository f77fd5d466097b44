/*
 * Tests the RFC 3339 time text used in stored records. formatTime writes local time with its
 * offset (Z in UTC), drops trailing zero fraction digits, and writes the zero time in UTC whatever
 * the zone. parseTime accepts any offset and fraction length and rejects other forms with one
 * fixed message. addSeconds saturates at kEarliestTime and kLatestTime. Times beyond that span are
 * written clamped, so whatever parseTime reads can be written and read back.
 */
#include "auth/time_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "auth_fixture.hpp"

namespace lvc::auth {
namespace {

using namespace std::chrono;

using testsupport::ZoneGuard;

// 12:30:05.25 UTC on 1 May 2024. Under CST-8 (UTC+8) it is written as 20:30:05.25+08:00.
const Time kSample = sys_days{2024y / 5 / 1} + 12h + 30min + 5s + 250ms;

TEST(TimeTextTest, WritesLocalOffsetAndTrimmedFraction) {
  {
    ZoneGuard zone("CST-8");
    EXPECT_EQ(formatTime(kSample), "2024-05-01T20:30:05.25+08:00");
    EXPECT_EQ(formatTime(kSample - 250ms), "2024-05-01T20:30:05+08:00");
    // Adding 1us to a whole second shows that the fraction keeps six digits and is trimmed only
    // from the right.
    EXPECT_EQ(formatTime(kSample + 1us - 250ms), "2024-05-01T20:30:05.000001+08:00");
  }
  {
    // A half-hour offset west of UTC: 12:30:05.25 minus 3h30 gives 09:00:05.25-03:30.
    ZoneGuard zone("NST+3:30");
    EXPECT_EQ(formatTime(kSample), "2024-05-01T09:00:05.25-03:30");
  }
  {
    ZoneGuard zone("UTC0");
    EXPECT_EQ(formatTime(kSample), "2024-05-01T12:30:05.25Z");
    EXPECT_EQ(formatTime(kZeroTime), "0001-01-01T00:00:00Z");
  }
  ZoneGuard zone("CST-8");
  EXPECT_EQ(formatTime(kZeroTime), "0001-01-01T00:00:00Z") << "the zero time is always written in UTC";
}

TEST(TimeTextTest, ReadsEveryOffsetAndFractionLength) {
  // The seven-digit fraction .2500009 still equals kSample, so digits finer than the stored
  // precision do not change the value.
  const std::pair<const char*, Time> cases[] = {
      {"2024-05-01T12:30:05.25Z", kSample},
      {"2024-05-01T20:30:05.250000000+08:00", kSample},
      {"2024-05-01T09:00:05.2500009-03:30", kSample},
      {"2024-05-01T12:30:05Z", kSample - 250ms},
      {"0001-01-01T00:00:00Z", kZeroTime},
  };
  for (const auto& [text, want] : cases) {
    auto got = parseTime(text);
    ASSERT_TRUE(got) << text << ": " << errorText(got.error());
    EXPECT_EQ(*got, want) << text;
  }
  ZoneGuard zone("CST-8");
  auto t = now();
  // A round trip through a non-UTC zone must give back the exact instant returned by now().
  EXPECT_EQ(parseTime(formatTime(t)).value_or(kZeroTime), t);
}

TEST(TimeTextTest, WhatItReadsItWritesReadablyInEveryZone) {
  for (const char* tz : {"UTC0", "CST-8", "NST+3:30"}) {
    ZoneGuard zone(tz);
    // The first two cases sit a near-day offset past year 9999 and before year 0 in UTC, so
    // writing them unclamped would need a year outside four digits.
    for (const char* text : {"9999-12-31T23:59:59-23:59", "0000-01-01T00:00:00+23:59", "2024-05-01T12:30:05Z"}) {
      auto read = parseTime(text);
      ASSERT_TRUE(read) << text;
      auto again = parseTime(formatTime(*read));
      ASSERT_TRUE(again) << tz << ": " << text << " written as " << formatTime(*read);
      // In every zone, the written text must read back as the value clamped to
      // kEarliestTime..kLatestTime.
      EXPECT_EQ(*again, std::clamp(*read, kEarliestTime, kLatestTime)) << tz << ": " << text;
    }
  }
}

TEST(TimeTextTest, AddingSecondsStopsAtTheWrittenSpan) {
  EXPECT_EQ(addSeconds(kSample, 3600), kSample + 1h);
  EXPECT_EQ(addSeconds(kSample, -3600), kSample - 1h);
  // int64 extremes saturate at the span's ends instead of overflowing the time point.
  EXPECT_EQ(addSeconds(kSample, std::numeric_limits<std::int64_t>::max()), kLatestTime);
  EXPECT_EQ(addSeconds(kSample, std::numeric_limits<std::int64_t>::min()), kEarliestTime);
}

TEST(TimeTextTest, RejectsWhatIsNotRFC3339) {
  // The cases are: no time, a space instead of T, no offset, month 13, 30 February, hour 24, an
  // empty fraction, an offset without a colon, trailing text, and a bare number.
  for (const char* text : {"", "2024-05-01", "2024-05-01 12:30:05Z", "2024-05-01T12:30:05", "2024-13-01T00:00:00Z",
                           "2024-02-30T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T12:30:05.Z",
                           "2024-05-01T12:30:05+0800", "2024-05-01T12:30:05Z trailing", "1715000000"}) {
    auto got = parseTime(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(errorText(got.error()), "parsing time \"" + std::string(text) + "\": not an RFC 3339 time");
  }
}

}  // namespace
}  // namespace lvc::auth
