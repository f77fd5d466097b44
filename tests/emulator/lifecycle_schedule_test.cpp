/*
 * Checks next_run(type, rule, now), which turns a lifecycle rule into the time of its next run as
 * a "YYYY-MM-DD HH:MM:SS" string, or returns an error text. Rule types are "daysago", "expire" and
 * "time", and "time" takes "day-H", "week-D" and "month-D" forms.
 */
#include "emulator/state/lifecycle_schedule.hpp"

#include <gtest/gtest.h>

namespace lvc::emulator {
namespace {

constexpr int64_t kWednesdayNoon = 1704889800;  // 2024-01-10 12:30:00 UTC, a Wednesday
constexpr int64_t kJan31 = 1706695200;          // 2024-01-31 10:00:00 UTC

// By these cases, daysago runs at the next midnight whatever its count, and day-H runs at H
// o'clock today unless that hour has passed. week-7 lands on the Sunday. month-D skips to the next
// month that has day D, as 31 January goes to 31 March.
TEST(LifecycleSchedule, NextRunOfEachRuleType) {
  const std::vector<std::tuple<int64_t, std::string, std::string, std::string>> cases{
      {kWednesdayNoon, "daysago", "30", "2024-01-11 00:00:00"},
      {kWednesdayNoon, "expire", "2024-02-29", "2024-02-29 00:00:00"},
      {kWednesdayNoon, "time", "day-6", "2024-01-11 06:00:00"},  // 6 o'clock has passed today
      {kWednesdayNoon, "time", "day-23", "2024-01-10 23:00:00"},
      {kWednesdayNoon, "time", "week-3", "2024-01-17 00:00:00"},  // today is a Wednesday: next week's
      {kWednesdayNoon, "time", "week-7", "2024-01-14 00:00:00"},
      {kWednesdayNoon, "time", "month-10", "2024-02-10 00:00:00"},
      {kJan31, "time", "month-31", "2024-03-31 00:00:00"},  // February has no 31st
  };
  for (const auto& [now, type, rule, expected] : cases) {
    const auto run = next_run(type, rule, now);
    ASSERT_TRUE(run) << type << " " << rule << ": " << run.error();
    EXPECT_EQ(*run, expected) << type << " " << rule;
  }
}

// Each rule must fail: a zero or non-numeric count, an impossible or unpadded date, an
// out-of-range number, an unknown unit or type, or a missing or extra number.
TEST(LifecycleSchedule, InvalidRulesAreRejected) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"daysago", "0"},         {"daysago", "x"},    {"expire", "2023-02-29"}, {"expire", "2024-1-01"},
      {"expire", "2019-13-01"}, {"time", "week-0"},  {"time", "day-24"},       {"time", "year-1"},
      {"time", "day"},          {"time", "day-1-2"}, {"weekly", "1"},
  };
  for (const auto& [type, rule] : cases) EXPECT_FALSE(next_run(type, rule, kWednesdayNoon)) << type << " " << rule;
}

}  // namespace
}  // namespace lvc::emulator
