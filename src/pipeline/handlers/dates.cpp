/*
 * Turns date text into one canonical ISO 8601 form. normaliseDate first reads long digit runs as
 * epoch milliseconds. Otherwise it tries each entry of kLayouts with a fresh DateScanner and keeps
 * the first that consumes the whole text and yields a real calendar date. The civil fields and
 * zone offset become a ZonedTime, which holds UTC seconds plus the offset. formatDate turns that
 * back into wall-clock fields through civilFromDays, and text that already equals its formatted
 * form counts as unchanged.
 */
#include <array>
#include <cstdio>
#include <ctime>

#include "pipeline/handlers/date_scanner.hpp"
#include "pipeline/handlers/handlers.hpp"
#include "pipeline/handlers/text.hpp"
#include "text/text.hpp"

namespace lvc::pipeline::handlers {
namespace {

struct Civil {
  // Fields a layout does not read stay 0, so a date-only layout means midnight.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int offset = 0;  // seconds east of UTC; layouts without a zone leave UTC
};

using Layout = bool (*)(DateScanner&, Civil&);

// Four-digit year, then two-digit month and day with the same separator; single-digit parts such
// as "2024-3-5" do not match.
bool ymd(DateScanner& s, Civil& c, std::string_view sep) {
  return s.digits(4, c.year) && s.lit(sep) && s.digits(2, c.month) && s.lit(sep) && s.digits(2, c.day);
}

bool hms(DateScanner& s, Civil& c) {
  return s.digits(2, c.hour) && s.lit(":") && s.digits(2, c.minute) && s.lit(":") && s.digits(2, c.second) &&
         s.fraction();
}

// "Mon, 02 Jan 2006 15:04:05" without the zone.
bool rfc1123(DateScanner& s, Civil& c) {
  // The trailing space is part of the match so the zone reader that follows starts right at the
  // zone; the day needs two digits here.
  return s.weekday() && s.lit(", ") && s.digits(2, c.day) && s.lit(" ") && s.monthName(false, c.month) &&
         s.lit(" ") && s.digits(4, c.year) && s.lit(" ") && hms(s, c) && s.lit(" ");
}

// In the order they are tried.
constexpr std::array<Layout, 14> kLayouts = {
    [](DateScanner& s, Civil& c) { return ymd(s, c, "-") && s.lit("T") && hms(s, c) && s.isoZone(c.offset); },
    [](DateScanner& s, Civil& c) { return ymd(s, c, "-") && s.lit("T") && hms(s, c); },
    [](DateScanner& s, Civil& c) { return ymd(s, c, "-") && s.lit(" ") && hms(s, c); },
    [](DateScanner& s, Civil& c) { return ymd(s, c, "-"); },
    [](DateScanner& s, Civil& c) { return ymd(s, c, "/"); },
    [](DateScanner& s, Civil& c) {
      // Day first with dashes: "05-03-2024" is 5 March. It cannot clash with ymd, which needs four
      // leading digits.
      return s.digits(2, c.day) && s.lit("-") && s.digits(2, c.month) && s.lit("-") && s.digits(4, c.year);
    },
    [](DateScanner& s, Civil& c) {
      // Month first with slashes: "03/05/2024" is 5 March, and "13/05/2024" fails valid and
      // matches no later layout.
      return s.digits(2, c.month) && s.lit("/") && s.digits(2, c.day) && s.lit("/") && s.digits(4, c.year);
    },
    [](DateScanner& s, Civil& c) {
      // "Mar 5, 2024". "March 5, 2024" fails here because after "Mar" the space literal meets "c",
      // and it falls to the full-name layout next.
      return s.monthName(false, c.month) && s.lit(" ") && s.shortNumber(c.day) && s.lit(", ") &&
             s.digits(4, c.year);
    },
    [](DateScanner& s, Civil& c) {
      return s.monthName(true, c.month) && s.lit(" ") && s.shortNumber(c.day) && s.lit(", ") &&
             s.digits(4, c.year);
    },
    [](DateScanner& s, Civil& c) {
      return s.shortNumber(c.day) && s.lit(" ") && s.monthName(false, c.month) && s.lit(" ") &&
             s.digits(4, c.year);
    },
    [](DateScanner& s, Civil& c) { return s.digits(4, c.year) && s.digits(2, c.month) && s.digits(2, c.day); },
    [](DateScanner& s, Civil& c) {
      // Compact date-time; the compact date-only layout before it fails done() on such text, so it
      // falls through to this one.
      return s.digits(4, c.year) && s.digits(2, c.month) && s.digits(2, c.day) && s.lit("T") &&
             s.digits(2, c.hour) && s.digits(2, c.minute) && s.digits(2, c.second);
    },
    [](DateScanner& s, Civil& c) { return rfc1123(s, c) && s.zoneAbbreviation(c.offset); },
    [](DateScanner& s, Civil& c) { return rfc1123(s, c) && s.numericZone(false, c.offset); },
};

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(std::int64_t y, int m) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12 for the table index; valid checks the month first and relies on &&
  // short-circuiting.
  return m == 2 && isLeap(y) ? 29 : kDays[static_cast<size_t>(m - 1)];
}

bool valid(const Civil& c) {
  // The time fields need only upper bounds because digits never yields a negative value; a leap
  // second such as 23:59:60 is rejected.
  return c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= daysInMonth(c.year, c.month) && c.hour < 24 &&
         c.minute < 60 && c.second < 60;
}

// Division rounding toward negative infinity: floorDiv(-1, 86400) is -1 where plain / gives 0, so
// instants before 1970 land on the previous day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // Counts years from March, so the leap day is the last day of a year and January and February
  // belong to the previous year.
  y -= m <= 2 ? 1 : 0;
  // A 400-year era has 146097 days; yoe is 0..399 within it.
  std::int64_t era = floorDiv(y, 400);
  std::int64_t yoe = y - era * 400;
  // Day of the year from March 1: (153 * mp + 2) / 5 gives the days before month index mp, e.g. 0
  // for March and 155 / 5 = 31 for April.
  std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Traced for 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 =
  // 719468, so the result is 0.
  return era * 146097 + doe - 719468;
}

struct Date {
  std::int64_t year;
  int month, day;
};

// Inverse of daysFromCivil: shifts into the same March-based count, finds era, year of era and day
// of year, then maps back; z = 0 gives 1970-01-01.
Date civilFromDays(std::int64_t z) {
  z += 719468;
  std::int64_t era = floorDiv(z, 146097);
  std::int64_t doe = z - era * 146097;
  // The terms with 1460, 36524 and 146096 remove the extra leap days so that dividing by 365 gives
  // the right year of the era, even on a year's last day.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Civil months 1 and 2 belong to the next year in the March-based count.
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::optional<ZonedTime> parseLayouts(std::string_view text) {
  for (Layout layout : kLayouts) {
    DateScanner scanner(text);
    Civil c;
    // A layout that matches only a prefix, or that gives a date such as February 30, passes to the
    // next layout with a fresh scanner and Civil.
    if (!layout(scanner, c) || !scanner.done() || !valid(c)) continue;
    // Wall-clock seconds in the given zone; subtracting the offset gives UTC, so 10:00 at +02:00
    // is 08:00 UTC.
    std::int64_t secs = daysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
    return ZonedTime{secs - c.offset, c.offset};
  }
  return std::nullopt;
}

// Whole numbers of ten or more characters are milliseconds since the epoch, shown in local time.
std::optional<ZonedTime> fromMillis(std::string_view digits) {
  // Shorter digit runs are left to the layouts, so "20240305" is read as a compact date.
  if (digits.size() < 10) return std::nullopt;
  auto ms = text::parseInt64(digits);
  if (!ms) return std::nullopt;
  // Rounds down, so -1 ms becomes second -1.
  std::int64_t secs = floorDiv(*ms, 1000);
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm local{};
  // tm_gmtoff is the local zone's offset at that instant, so the result shows the local wall
  // clock.
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  return ZonedTime{secs, static_cast<int>(local.tm_gmtoff)};
}

std::string yearText(std::int64_t y) {
  char buf[32];
  // Years 0..9999 are zero-padded to four digits; any other year, negative ones included, prints
  // unpadded.
  std::snprintf(buf, sizeof buf, y >= 0 && y <= 9999 ? "%04lld" : "%lld", static_cast<long long>(y));
  return buf;
}

}  // namespace

std::string formatDate(const ZonedTime& t, std::string_view format) {
  // Moves to the wall clock of the offset and splits off whole days; floorDiv keeps secOfDay
  // within 0..86399 before 1970 too.
  std::int64_t wall = t.unixSeconds + t.offsetSeconds;
  std::int64_t days = floorDiv(wall, 86400);
  int secOfDay = static_cast<int>(wall - days * 86400);
  Date d = civilFromDays(days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "-%02d-%02d", d.month, d.day);
  std::string out = yearText(d.year) + buf;
  // Any other format value gets the date-time form.
  if (format == "date") return out;
  std::snprintf(buf, sizeof buf, "T%02d:%02d:%02d", secOfDay / 3600, secOfDay / 60 % 60, secOfDay % 60);
  out += buf;
  // A zero offset is always written as Z, never +00:00.
  if (t.offsetSeconds == 0) return out + "Z";
  int off = t.offsetSeconds < 0 ? -t.offsetSeconds : t.offsetSeconds;
  // Seconds within the offset's minute are not shown.
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offsetSeconds < 0 ? '-' : '+', off / 3600, off / 60 % 60);
  return out + buf;
}

std::optional<Value> normaliseDate(const Value& v, std::string_view format) {
  // Only text values are parsed; other types pass unchanged.
  const auto* s = std::any_cast<std::string>(&v);
  if (s == nullptr) return std::nullopt;
  std::string_view given = text::trim(*s);
  if (given.empty()) return std::nullopt;
  std::optional<ZonedTime> t = fromMillis(given);
  if (!t) t = parseLayouts(given);
  if (!t) return std::nullopt;
  std::string formatted = formatDate(*t, format);
  // Already canonical: returning nullopt keeps the caller from recording a correction that changes
  // nothing.
  if (formatted == given) return std::nullopt;
  return Value(formatted);
}

}  // namespace lvc::pipeline::handlers
