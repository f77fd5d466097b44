/*
 * Works out when a lifecycle rule next runs, from a rule type and its text, as a UTC time string
 * or an error message. next_run picks one of three helpers by type; each gives Unix seconds, and
 * format_utc turns them into "YYYY-MM-DD HH:MM:SS". Day arithmetic treats a day as 86400 seconds
 * and uses the std::chrono calendar types. Only "daysago" and "time" depend on `now`.
 */
#include "emulator/state/lifecycle_schedule.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>

#include "emulator/routes.hpp"

namespace lvc::emulator {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

constexpr int64_t kDay = 86400;
// The largest "daysago" value accepted, about a hundred years in days.
constexpr int64_t kMaxDays = 100 * 365;

// Splits the seconds into a whole day and a time of day. For example, 90061 = 86400 + 3661 gives
// "1970-01-02 01:01:01".
std::string format_utc(int64_t seconds) {
  const sys_seconds at{std::chrono::seconds(seconds)};
  const sys_days day = std::chrono::floor<days>(at);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss hms{at - day};
  std::array<char, 32> out{};
  std::snprintf(out.data(), out.size(), "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return out.data();
}

int64_t seconds_of(sys_days day) { return day.time_since_epoch().count() * kDay; }

// A number within [low, high], else nothing.
std::optional<int64_t> bounded(std::string_view text, int64_t low, int64_t high) {
  const auto n = parse_int(text);
  if (!n || *n < low || *n > high) return std::nullopt;
  return n;
}

// The number of days is only checked, never used. Every valid rule runs at the next midnight: with
// now = 90061, 90061 - 3661 + 86400 = 172800, which is 1970-01-03 00:00.
std::expected<int64_t, std::string> daily_at(const std::string& rule, int64_t now) {
  if (!bounded(rule, 1, kMaxDays)) return std::unexpected("daysago rule must be a whole number of days: " + rule);
  return now - now % kDay + kDay;
}

std::expected<int64_t, std::string> expire_at(const std::string& rule) {
  // The shape is checked before any substring is taken. "2023-02-30" passes the field bounds and
  // is then rejected by ok().
  const bool shaped = rule.size() == 10 && rule[4] == '-' && rule[7] == '-';
  const auto y = shaped ? bounded(std::string_view(rule).substr(0, 4), 0, 9999) : std::nullopt;
  const auto m = shaped ? bounded(std::string_view(rule).substr(5, 2), 1, 12) : std::nullopt;
  const auto d = shaped ? bounded(std::string_view(rule).substr(8, 2), 1, 31) : std::nullopt;
  if (!y || !m || !d) return std::unexpected("expire rule must be a date YYYY-MM-DD: " + rule);
  const std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(*y)),
                                        std::chrono::month(static_cast<unsigned>(*m)),
                                        std::chrono::day(static_cast<unsigned>(*d))};
  if (!ymd.ok()) return std::unexpected("no such date: " + rule);
  // Midnight at the start of the date, whether or not it is already past.
  return seconds_of(sys_days(ymd));
}

// The first day after today for which `fits` holds, at midnight.
template <typename Fits>
int64_t next_day(int64_t now, Fits fits) {
  // The search starts tomorrow, so a matching today is skipped.
  sys_days day = std::chrono::floor<days>(sys_seconds{std::chrono::seconds(now)}) + days(1);
  while (!fits(day)) day += days(1);
  return seconds_of(day);
}

std::expected<int64_t, std::string> timed_at(const std::string& rule, int64_t now) {
  // Without a dash the whole rule is the period and the number is an empty view.
  const size_t dash = rule.find('-');
  const std::string period = rule.substr(0, dash);
  const std::string_view n = dash == std::string::npos ? std::string_view() : std::string_view(rule).substr(dash + 1);
  if (const auto hour = period == "day" ? bounded(n, 0, 23) : std::nullopt) {
    // With now = 90061 (01:01:01), "day-0" gives 86400, which is not after now, so the result is
    // 172800. "day-3" gives 86400 + 10800 = 97200, which is after now and is returned.
    const int64_t today = now - now % kDay + *hour * 3600;
    return today > now ? today : today + kDay;
  }
  if (const auto weekday = period == "week" ? bounded(n, 1, 7) : std::nullopt) {
    // 7 % 7 = 0, which std::chrono::weekday takes as Sunday. 1 to 6 stay Monday to Saturday.
    const std::chrono::weekday want{static_cast<unsigned>(*weekday % 7)};
    return next_day(now, [&](sys_days d) { return std::chrono::weekday(d) == want; });
  }
  if (const auto mday = period == "month" ? bounded(n, 1, 31) : std::nullopt) {
    return next_day(now,
                    [&](sys_days d) { return static_cast<unsigned>(std::chrono::year_month_day(d).day()) == *mday; });
  }
  return std::unexpected("time rule must be day-0..23, week-1..7 or month-1..31: " + rule);
}

}  // namespace

std::expected<std::string, std::string> next_run(const std::string& type, const std::string& rule, int64_t now) {
  // The unknown-type error is the starting value, so a type matching none of the three names
  // returns it.
  std::expected<int64_t, std::string> at = std::unexpected("type must be daysago, expire or time: " + type);
  if (type == "daysago") at = daily_at(rule, now);
  if (type == "expire") at = expire_at(rule);
  if (type == "time") at = timed_at(rule, now);
  if (!at) return std::unexpected(at.error());
  return format_utc(*at);
}

}  // namespace lvc::emulator
