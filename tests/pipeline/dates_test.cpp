/*
 * Checks date normalisation. normaliseDate turns a string in one of many layouts into the "date"
 * or "date-time" output form. It returns nothing when the text is already in that form or is not a
 * date. formatDate renders a seconds value and a zone offset. LocalZone pins the process time zone
 * so that millisecond timestamps, which are shown in local time, give fixed results.
 */
#include <gtest/gtest.h>

#include "pipeline/handlers/handlers.hpp"
#include "support/env_guard.hpp"

namespace lvc::pipeline::handlers {
namespace {

// Pins the process time zone for the millisecond cases, which are shown in local time.
class LocalZone : public ::testing::Test {
 protected:
  void use(const char* tz) { zone_.use(tz); }

 private:
  testsupport::ZoneGuard zone_;
};

// normaliseDate returns an optional std::any holding a string. Here nullopt means the value is
// left as it was.
std::optional<std::string> normalised(const std::string& text, const std::string& format) {
  auto v = normaliseDate(Value(text), format);
  if (!v) return std::nullopt;
  return std::any_cast<std::string>(*v);
}

struct DateCase {
  std::string in;
  std::string format;
  std::optional<std::string> want;  // nullopt: unchanged
};

TEST(NormaliseDate, EachLayout) {
  // "datetime" is read like "date-time". Fractions are dropped, and a missing zone becomes Z. A
  // bare date gets midnight. "05-03-2024" is read day first, while "03/05/2024" is read month
  // first. EST becomes -05:00.
  const DateCase cases[] = {
      {"2024-03-05T10:15:30.250Z", "date-time", "2024-03-05T10:15:30Z"},
      {"2024-03-05T10:15:30", "date-time", "2024-03-05T10:15:30Z"},
      {"2024-03-05 10:15:30", "datetime", "2024-03-05T10:15:30Z"},
      {"2024-03-05", "date-time", "2024-03-05T00:00:00Z"},
      {"2024/03/05", "date", "2024-03-05"},
      {"05-03-2024", "date", "2024-03-05"},
      {"03/05/2024", "date", "2024-03-05"},
      {"Mar 5, 2024", "date", "2024-03-05"},
      {"March 15, 2024", "date", "2024-03-15"},
      {"5 Mar 2024", "date", "2024-03-05"},
      {"20240305", "date", "2024-03-05"},
      {"20240305T101530", "date-time", "2024-03-05T10:15:30Z"},
      {"Tue, 05 Mar 2024 10:15:30 GMT", "date-time", "2024-03-05T10:15:30Z"},
      {"Tue, 05 Mar 2024 10:15:30 EST", "date-time", "2024-03-05T10:15:30-05:00"},
      {"Tue, 05 Mar 2024 10:15:30 +0130", "date-time", "2024-03-05T10:15:30+01:30"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalised(c.in, c.format), c.want) << c.in;
}

TEST(NormaliseDate, OutputFormsAndRejects) {
  // Whitespace around an output-form value counts as no change. "+00:00" is rewritten to Z.
  // February 29 exists in 2024 and 2000 (divisible by 400) but not in 2023 or 1900. Unpadded
  // parts, a missing comma and word dates are rejected. A non-string Value is left unchanged.
  const DateCase cases[] = {
      // Already in the output form: no change.
      {"2024-03-05", "date", std::nullopt},
      {"2024-03-05T10:15:30Z", "date-time", std::nullopt},
      {"2024-03-05T10:15:30+02:00", "date-time", std::nullopt},
      {"  2024-03-05 ", "date", std::nullopt},
      // The date of a zoned time is the one on its own wall clock.
      {"2024-03-05T23:30:00-05:00", "date", "2024-03-05"},
      {"2024-03-05T10:15:30+00:00", "date-time", "2024-03-05T10:15:30Z"},
      {"mar 5, 2024", "date", "2024-03-05"},
      {"2024-02-29", "date-time", "2024-02-29T00:00:00Z"},
      {"2000-02-29", "date", std::nullopt},
      // Not dates.
      {"2023-02-29", "date", std::nullopt},
      {"1900-02-29", "date", std::nullopt},
      {"2024-13-01", "date", std::nullopt},
      {"2024-03-05T24:00:00", "date-time", std::nullopt},
      {"2024-03-05T10:15:30+25:00", "date-time", std::nullopt},
      {"2024-3-5", "date", std::nullopt},
      {"Mar 5 2024", "date", std::nullopt},
      {"yesterday", "date", std::nullopt},
      {"123456789", "date", std::nullopt},
      {"", "date", std::nullopt},
      {"   ", "date", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalised(c.in, c.format), c.want) << '"' << c.in << '"';
  EXPECT_FALSE(normaliseDate(Value(std::int64_t{1709633730000}), "date").has_value());
}

TEST_F(LocalZone, MillisecondsAreShownInLocalTime) {
  // Digits are read as milliseconds. 1234567890 ms is 14 days, 6:56:07 and a fraction that is
  // dropped. -1000000000 ms is 1000000 s before 1970, which gives December 20 at 10:13:20. The
  // POSIX zone "<+0230>-2:30" is UTC+2:30, and "<-05>5" is UTC-5.
  use("UTC0");
  EXPECT_EQ(normalised("1709633730000", "date-time"), "2024-03-05T10:15:30Z");
  EXPECT_EQ(normalised("1234567890", "date-time"), "1970-01-15T06:56:07Z");  // ten digits are still ms
  EXPECT_EQ(normalised("-1000000000", "date-time"), "1969-12-20T10:13:20Z");
  EXPECT_EQ(normalised("-999", "date-time"), std::nullopt);  // too short to be a timestamp
  use("<+0230>-2:30");
  EXPECT_EQ(normalised("1709633730000", "date-time"), "2024-03-05T12:45:30+02:30");
  use("<-05>5");
  // In UTC this instant is 2024-03-05 03:40, but five hours earlier on the local clock it is still
  // March 4.
  EXPECT_EQ(normalised("1709610000000", "date"), "2024-03-04");
}

TEST(FormatDate, Forms) {
  // The second value is the zone offset in seconds east of UTC. -12600 moves the epoch to 20:30
  // the previous day with "-03:30", and +3600 keeps the date at 1970-01-01. The last two cases
  // reach a leap day and the start of year 1.
  EXPECT_EQ(formatDate({0, 0}, "date-time"), "1970-01-01T00:00:00Z");
  EXPECT_EQ(formatDate({0, -(3 * 3600 + 1800)}, "datetime"), "1969-12-31T20:30:00-03:30");
  EXPECT_EQ(formatDate({0, 3600}, "date"), "1970-01-01");
  EXPECT_EQ(formatDate({951782400, 0}, "date"), "2000-02-29");
  EXPECT_EQ(formatDate({-62135596800, 0}, "date-time"), "0001-01-01T00:00:00Z");
}

}  // namespace
}  // namespace lvc::pipeline::handlers
