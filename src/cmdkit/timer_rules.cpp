/*
 * Validates lifecycle rules and reminder timers. validateLifecycleRule picks the check by type:
 * expire needs a calendar date, daysago a positive integer, time a "period-N" rule; other types
 * pass. validateRemindTimer splits the timer on ";" into periods. Each period is a name followed
 * by "-"-separated fields, each field a comma list of integers bounded by timerFields. Inner
 * checks return plain errors, and the entry points wrap them with the flag and the whole value.
 */
#include <fmt/format.h>

#include "cmdkit/cmdkit.hpp"
#include "cmdkit/text_parts.hpp"
#include "errors/error.hpp"
#include "text/text.hpp"

namespace lvc::cmdkit {
namespace {

// Both bounds are inclusive.
struct Range {
  std::int64_t min, max;
};

Err badPeriodName(std::string_view name) {
  return plainError(fmt::format("周期 {} 不合法, 只能是 day/week/month", quote(name)));
}

Err outOfRange(std::int64_t n, Range r) { return plainError(fmt::format("{} 超出允许范围 [{}, {}]", n, r.min, r.max)); }

// The fields after a timer period's name: day has hours and minutes, week and month a list of days first.
std::optional<std::vector<Range>> timerFields(std::string_view name) {
  constexpr Range hours{0, 23}, minutes{0, 59};
  // A week period looks like "week-1,3-8-30": days, then hours, then minutes.
  if (name == "day") return std::vector<Range>{hours, minutes};
  if (name == "week") return std::vector<Range>{{1, 7}, hours, minutes};
  if (name == "month") return std::vector<Range>{{1, 31}, hours, minutes};
  return std::nullopt;
}

// A time rule carries a single number: hour for day, weekday for week, day of month for month.
std::optional<Range> timeRuleRange(std::string_view name) {
  if (name == "day") return Range{0, 23};
  if (name == "week") return Range{1, 7};
  if (name == "month") return Range{1, 31};
  return std::nullopt;
}

// 2024 and 2000 are leap years; 1900 is not.
bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int digitsValue(std::string_view text) {
  int v = 0;
  // Callers pass only checked digits, at most four, so the value cannot overflow.
  for (char c : text) v = v * 10 + (c - '0');
  return v;
}

// YYYY-MM-DD naming a real calendar day.
bool isCalendarDate(std::string_view s) {
  // The layout is fixed, so "2024-2-5" fails on length.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = digitsValue(s.substr(0, 4)), month = digitsValue(s.substr(5, 2)), day = digitsValue(s.substr(8, 2));
  if (month < 1 || month > 12) return false;
  // "2023-02-29" gives last 28 and fails, while "2024-02-29" gives 29 and passes.
  int last = kDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
  return day >= 1 && day <= last;
}

bool isPositiveInt(std::string_view digits) {
  auto n = text::parseInt64(digits);
  // "0" parses but is rejected, because only counts above zero are allowed.
  return n && *n > 0;
}

}  // namespace

Status validateLifecycleRule(std::string_view type, std::string_view rule) {
  // The three types are tested independently; an unknown type passes untouched.
  if (type == "expire" && !isCalendarDate(rule)) {
    return errors::newValidation(
        fmt::format("--rule 的值 {} 不合法: type 为 expire 时，--rule 必须为日期(格式 YYYY-MM-DD)", quote(rule)));
  }
  if (type == "daysago" && !isPositiveInt(rule)) {
    return errors::newValidation(
        fmt::format("--rule 的值 {} 不合法: type 为 daysago 时，--rule 必须为正整数(代表天数)", quote(rule)));
  }
  if (type == "time") {
    if (Err e = validateLifecycleTimeRule(rule)) {
      return errors::newValidation(fmt::format("--rule 的值 {} 不合法: type 为 time 时，{}", quote(rule), e->text()));
    }
  }
  return nullptr;
}

Status validateLifecycleTimeRule(std::string_view rule) {
  auto parts = splitAll(rule, '-');
  // "day" yields one part and "day-5-3" three, so both fail here.
  if (parts.size() != 2) return plainError("格式必须为 day-N/week-N/month-N");
  auto range = timeRuleRange(parts[0]);
  if (!range) return badPeriodName(parts[0]);
  auto n = text::parseInt64(parts[1]);
  if (!n) return plainError(fmt::format("{} 必须是整数", quote(parts[1])));
  // "week-8" fails because 8 lies outside [1, 7].
  if (*n < range->min || *n > range->max) return outOfRange(*n, *range);
  return nullptr;
}

Status validateRemindTimer(std::string_view timer) {
  // An empty timer passes. A trailing ";" leaves an empty period, which fails as a bad period
  // name.
  if (timer.empty()) return nullptr;
  for (std::string_view period : splitAll(timer, ';')) {
    if (Err e = validateTimerPeriod(period)) {
      return errors::newValidation(fmt::format("--timer 的值 {} 不合法: {}", quote(timer), e->text()));
    }
  }
  return nullptr;
}

Status validateTimerPeriod(std::string_view period) {
  auto parts = splitAll(period, '-');
  // splitAll always returns at least one piece, so parts[0] exists.
  auto fields = timerFields(parts[0]);
  if (!fields) return badPeriodName(parts[0]);
  // "day-8" has two parts where three are needed.
  if (parts.size() != fields->size() + 1) {
    return plainError(fmt::format("{} 需要 {} 个字段, 当前为 {}", parts[0], fields->size(), quote(period)));
  }
  for (std::size_t i = 0; i < fields->size(); ++i) {
    LVC_TRY(validateTimerField(parts[i + 1], (*fields)[i].min, (*fields)[i].max));
  }
  return nullptr;
}

Status validateTimerField(std::string_view field, std::int64_t min, std::int64_t max) {
  // Each comma element is parsed and range-checked on its own, so "1,3,9" with range [1,7] fails
  // on 9.
  for (std::string_view element : splitAll(field, ',')) {
    auto n = text::parseInt64(element);
    if (!n) return plainError(fmt::format("{} 必须是逗号分隔的整数", quote(field)));
    if (*n < min || *n > max) return outOfRange(*n, {min, max});
  }
  return nullptr;
}

}  // namespace lvc::cmdkit
