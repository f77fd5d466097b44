#include "auth/time_text.hpp"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <ctime>

namespace lvc::auth {
namespace {

using namespace std::chrono;

// The local zone's offset from UTC at t, in seconds.
long localOffset(Time t) {
  std::time_t secs = static_cast<std::time_t>(floor<seconds>(t).time_since_epoch().count());
  std::tm local{};
  if (::localtime_r(&secs, &local) == nullptr) return 0;
  // Whole minutes, as the text can carry no more: historic offsets such as +08:05:43 lose their seconds.
  return local.tm_gmtoff - local.tm_gmtoff % 60;
}

std::string offsetText(long offset) {
  if (offset == 0) return "Z";
  long minutes = (offset < 0 ? -offset : offset) / 60;
  return fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

// Digits of the microseconds without trailing zeros, after a "."; empty for a whole second.
std::string fractionText(long long micros) {
  if (micros == 0) return {};
  std::string digits = fmt::format("{:06}", micros);
  digits.erase(digits.find_last_not_of('0') + 1);
  return "." + digits;
}

// Reads exactly n digits at pos.
bool readNumber(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  std::from_chars(s.data() + pos, s.data() + pos + n, out);
  pos += n;
  return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// The microseconds of a fraction after the seconds, when there is one.
bool readFraction(std::string_view s, std::size_t& pos, long long& micros) {
  if (pos >= s.size() || s[pos] != '.') return true;
  std::size_t start = ++pos;
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
    if (pos - start < 6) micros = micros * 10 + (s[pos] - '0');
    ++pos;
  }
  for (std::size_t d = pos - start; d < 6; ++d) micros *= 10;
  return pos > start;
}

// The zone's offset in seconds: "Z" or ±hh:mm.
bool readOffset(std::string_view s, std::size_t& pos, long& offset) {
  if (expect(s, pos, 'Z')) return true;
  if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return false;
  long sign = s[pos++] == '-' ? -1 : 1;
  int h = 0, m = 0;
  if (!readNumber(s, pos, 2, h) || !expect(s, pos, ':') || !readNumber(s, pos, 2, m) || h > 23 || m > 59) {
    return false;
  }
  offset = sign * (h * 3600L + m * 60L);
  return true;
}

}  // namespace

Time now() { return floor<microseconds>(system_clock::now()); }

std::string formatTime(Time t) {
  if (t == kZeroTime) return "0001-01-01T00:00:00Z";
  long offset = localOffset(t);
  auto local = t + seconds(offset);
  auto day = floor<days>(local);
  year_month_day ymd{day};
  hh_mm_ss clock{local - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count(), fractionText(clock.subseconds().count()),
                     offsetText(offset));
}

Result<Time> parseTime(std::string_view text) {
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  long long micros = 0;
  long offset = 0;
  bool ok = readNumber(text, pos, 4, y) && expect(text, pos, '-') && readNumber(text, pos, 2, mo) &&
            expect(text, pos, '-') && readNumber(text, pos, 2, d) && expect(text, pos, 'T') &&
            readNumber(text, pos, 2, h) && expect(text, pos, ':') && readNumber(text, pos, 2, mi) &&
            expect(text, pos, ':') && readNumber(text, pos, 2, sec) && readFraction(text, pos, micros) &&
            readOffset(text, pos, offset) && pos == text.size();
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ok || !ymd.ok() || h > 23 || mi > 59 || sec > 59) {
    return fail(plainError("parsing time \"" + std::string(text) + "\": not an RFC 3339 time"));
  }
  return Time{sys_days{ymd}} + hours(h) + minutes(mi) + seconds(sec) + microseconds(micros) - seconds(offset);
}

}  // namespace lvc::auth
