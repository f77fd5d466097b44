#include "cache/rfc3339.hpp"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>

namespace lvc::cache {
namespace {

using namespace std::chrono;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// Go's zero time, which snapshots written without a time carry.
constexpr std::int64_t kZeroTimeSeconds = sys_seconds{sys_days{year{1} / 1 / 1}}.time_since_epoch().count();

class Cursor {
 public:
  explicit Cursor(std::string_view text) : s_(text) {}

  // Exactly n digits.
  bool number(std::size_t n, int& out) {
    if (pos_ + n > s_.size()) return false;
    for (std::size_t i = pos_; i < pos_ + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(s_[i]))) return false;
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
    for (; pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])); ++pos_) {
      scale /= 10;
      nanos += (s_[pos_] - '0') * scale;
    }
    return pos_ > start;
  }

  // "Z" or ±hh:mm, in seconds east of UTC.
  bool zone(std::int64_t& offset) {
    if (literal('Z')) return true;
    bool minus = literal('-');
    if (!minus && !literal('+')) return false;
    int h = 0, m = 0;
    if (!number(2, h) || !literal(':') || !number(2, m) || h > 23 || m > 59) return false;
    offset = (minus ? -1 : 1) * (h * 3600 + m * 60);
    return true;
  }

  bool done() const { return pos_ == s_.size(); }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

Time fromUnix(std::int64_t secs, std::int64_t nanos) {
  if (secs == kZeroTimeSeconds && nanos == 0) return Time{};
  constexpr std::int64_t limit = std::numeric_limits<Time::rep>::max() / kNanosPerSecond - 1;
  if (secs > limit) return Time::max();
  if (secs < -limit) return Time::min();
  return Time{duration_cast<Time::duration>(seconds(secs) + nanoseconds(nanos))};
}

}  // namespace

std::string formatTime(Time t) {
  auto nanos = floor<nanoseconds>(t);
  auto day = floor<days>(nanos);
  year_month_day ymd{day};
  hh_mm_ss clock{nanos - day};
  std::string fraction;
  if (auto sub = clock.subseconds().count(); sub != 0) {
    fraction = fmt::format(".{:09}", sub);
    fraction.erase(fraction.find_last_not_of('0') + 1);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count(), fraction);
}

Result<Time> parseTime(std::string_view text) {
  Cursor c(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::int64_t nanos = 0, offset = 0;
  bool ok = c.number(4, y) && c.literal('-') && c.number(2, mo) && c.literal('-') && c.number(2, d) &&
            c.literal('T') && c.number(2, h) && c.literal(':') && c.number(2, mi) && c.literal(':') &&
            c.number(2, s) && c.fraction(nanos) && c.zone(offset) && c.done();
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ok || !ymd.ok() || h > 23 || mi > 59 || s > 59) {
    return fail(plainError("parsing time \"" + std::string(text) + "\": not an RFC 3339 time"));
  }
  std::int64_t secs = sys_seconds{sys_days{ymd}}.time_since_epoch().count() + h * 3600 + mi * 60 + s - offset;
  return fromUnix(secs, nanos);
}

}  // namespace lvc::cache
