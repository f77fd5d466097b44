#pragma once
// When a folder's lifecycle rule next runs.
#include <cstdint>
#include <expected>
#include <string>

namespace lvc::emulator {

// The next run after `now` (Unix seconds) as "YYYY-MM-DD HH:MM:SS" in UTC, or why the rule is invalid:
// - "daysago" (rule: days, at least 1): the clean-up runs daily, at the next midnight;
// - "expire" (rule: YYYY-MM-DD): midnight at the start of that date;
// - "time" (rule: day-H, 0..23: the next H o'clock; week-D, 1 Monday..7 Sunday: the next such day;
//   month-D, 1..31: the next date with that day of the month), at midnight unless an hour is given.
std::expected<std::string, std::string> next_run(const std::string& type, const std::string& rule, int64_t now);

}  // namespace lvc::emulator
