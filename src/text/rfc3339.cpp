/*
 * Parses and formats RFC 3339 times as an Instant of Unix seconds plus nanoseconds. parseRfc3339
 * drives a Cursor through the fixed layout field by field, checks the ranges and the calendar
 * date, and subtracts the zone offset to get UTC seconds. formatRfc3339 adds the offset back,
 * splits the result into date and clock, and appends the fraction and the zone. formatLocalRfc3339
 * takes its offset from the local zone at that instant.
 */
#include "text/rfc3339.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <ctime>

namespace lvc::text {
namespace {

using namespace std::chrono;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Cursor {
 public:
  explicit Cursor(std::string_view text) : s_(text) {}

  // Exactly n digits.
  bool number(std::size_t n, int& out) {
    // Fails when fewer than n characters remain or one of them is not a digit, so from_chars
    // always gets n valid digits.
    if (pos_ + n > s_.size()) return false;
    for (std::size_t i = pos_; i < pos_ + n; ++i) {
      if (!isDigit(s_[i])) return false;
    }
    std::from_chars(s_.data() + pos_, s_.data() + pos_ + n, out);
    pos_ += n;
    return true;
  }

  bool literal(char c) {
    if (pos_ >= s_.size() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // An optional "." and at least one digit; digits past nanoseconds are dropped.
  bool fraction(std::int64_t& nanos) {
    if (!literal('.')) return true;
    std::size_t start = pos_;
    std::int64_t scale = kNanosPerSecond;
    for (; pos_ < s_.size() && isDigit(s_[pos_]); ++pos_) {
      // Each digit is worth a tenth of the one before: ".25" gives 200000000 + 50000000 =
      // 250000000. From the tenth digit on scale is 0, so further digits add nothing.
      scale /= 10;
      nanos += (s_[pos_] - '0') * scale;
    }
    // A "." with no digit after it fails.
    return pos_ > start;
  }

  // "Z" or ±hh:mm, in seconds east of UTC.
  bool zone(std::int64_t& offset) {
    if (literal('Z')) return true;
    bool minus = literal('-');
    if (!minus && !literal('+')) return false;
    int h = 0, m = 0;
    if (!number(2, h) || !literal(':') || !number(2, m) || h > 23 || m > 59) return false;
    // "+05:30" gives 19800 and "-08:00" gives -28800.
    offset = (minus ? -1 : 1) * (h * 3600 + m * 60);
    return true;
  }

  bool done() const { return pos_ == s_.size(); }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

std::string zoneText(long offset) {
  if (offset == 0) return "Z";
  // 19800 seconds is 330 minutes, written "+05:30"; any leftover seconds below a minute are
  // dropped.
  long minutes = (offset < 0 ? -offset : offset) / 60;
  return fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

// "." and the nanoseconds cut to digits places, or with 0 without trailing zeros (empty for none).
std::string fractionText(std::int64_t nanos, int digits) {
  std::string text = fmt::format(".{:09}", nanos);
  // With 3 digits, 123456789 gives ".123"; with 0, 500000000 gives ".5" and 0 gives "".
  if (digits > 0) return text.substr(0, static_cast<std::size_t>(digits) + 1);
  if (nanos == 0) return {};
  text.erase(text.find_last_not_of('0') + 1);
  return text;
}

// The local zone's offset from UTC at the instant, in seconds.
long localOffset(std::int64_t unixSeconds) {
  const auto secs = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  // On failure the offset is 0, so the time is written in UTC with "Z".
  if (::localtime_r(&secs, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace

std::expected<Instant, std::string> parseRfc3339(std::string_view text) {
  Cursor c(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::int64_t nanos = 0, offset = 0;
  bool ok = c.number(4, y) && c.literal('-') && c.number(2, mo) && c.literal('-') && c.number(2, d) &&
            c.literal('T') && c.number(2, h) && c.literal(':') && c.number(2, mi) && c.literal(':') &&
            c.number(2, s) && c.fraction(nanos) && c.zone(offset) && c.done();
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ymd.ok() rejects dates such as 2023-02-30, and a leap-second value of 60 is rejected too.
  if (!ok || !ymd.ok() || h > 23 || mi > 59 || s > 59) {
    return std::unexpected("parsing time \"" + std::string(text) + "\": not an RFC 3339 time");
  }
  // "1970-01-01T05:30:00+05:30" gives 0 + 5·3600 + 30·60 − 19800 = 0.
  std::int64_t secs = sys_seconds{sys_days{ymd}}.time_since_epoch().count() + h * 3600 + mi * 60 + s - offset;
  return Instant{secs, nanos};
}

std::string formatRfc3339(Instant t, long offsetSeconds, int fractionDigits) {
  // The offset is cut toward zero to whole minutes, because % keeps the sign: -3601 becomes -3600,
  // so the clock and the zone text agree.
  const long offset = offsetSeconds - offsetSeconds % 60;
  const sys_seconds local{seconds(t.seconds + offset)};
  // floor rather than truncation, so a time before 1970 lands on the right day and the clock part
  // is never negative.
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss clock{local - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count(), fractionText(t.nanos, fractionDigits),
                     zoneText(offset));
}

std::string formatLocalRfc3339(Instant t, int fractionDigits) {
  return formatRfc3339(t, localOffset(t.seconds), fractionDigits);
}

}  // namespace lvc::text
