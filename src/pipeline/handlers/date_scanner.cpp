/*
 * Implements a forward-only cursor: each matcher tests the text at pos_ and advances past what it
 * recognises, and callers chain matchers with && so the first failure ends a layout. Some matchers
 * can move pos_ before failing, such as numericZone after its sign, so a failed chain leaves the
 * cursor mid-text and a fresh scanner is needed for each attempt. Month and weekday names are
 * compared case-insensitively against the lower-case tables below. Zone abbreviations must be
 * upper case and match a table entry exactly to get a non-zero offset.
 */
#include "pipeline/handlers/date_scanner.hpp"

#include <array>
#include <cctype>

namespace lvc::pipeline::handlers {
namespace {

// Index i is month i + 1; monthName also matches the first three letters of each entry, so "sep"
// and "september" both give 9.
constexpr std::array<std::string_view, 12> kMonths = {"january", "february", "march",     "april",
                                                      "may",     "june",     "july",      "august",
                                                      "september", "october", "november", "december"};
constexpr std::array<std::string_view, 7> kWeekdays = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

struct ZoneAbbreviation {
  std::string_view name;
  int hours;
};
// Well-known abbreviations with fixed offsets; any other one is read as UTC, like a time without zone.
constexpr std::array<ZoneAbbreviation, 10> kZones = {{{"UTC", 0}, {"GMT", 0}, {"EST", -5}, {"EDT", -4}, {"CST", -6},
                                                      {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}}};

// True when text starts with lowerWord, lowering each text byte with std::tolower; lowerWord must
// already be lower case. Only a prefix is checked, so "Mayday" matches "may" and the following
// literal or done() must reject the rest.
bool sameLetters(std::string_view text, std::string_view lowerWord) {
  if (text.size() < lowerWord.size()) return false;
  for (size_t i = 0; i < lowerWord.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != lowerWord[i]) return false;
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool DateScanner::lit(std::string_view text) {
  // Exact, case-sensitive prefix match; pos_ moves only on success.
  if (!s_.substr(pos_).starts_with(text)) return false;
  pos_ += text.size();
  return true;
}

bool DateScanner::digits(int n, int& out) {
  // A tail shorter than n fails here without moving pos_; pos_ also stays put when a non-digit is
  // met partway.
  if (pos_ + static_cast<size_t>(n) > s_.size()) return false;
  int value = 0;
  for (int i = 0; i < n; ++i) {
    char c = s_[pos_ + static_cast<size_t>(i)];
    if (!isDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  pos_ += static_cast<size_t>(n);
  out = value;
  return true;
}

bool DateScanner::shortNumber(int& out) {
  // Peeks at the second character: "7 Jan" reads 7 and "12 Jan" reads 12; a first character that
  // is not a digit still fails inside digits.
  bool two = pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1]);
  return digits(two ? 2 : 1, out);
}

bool DateScanner::fraction() {
  // Without a dot followed by at least one digit nothing is consumed, so in "05." the dot is left
  // for the caller to reject; both paths return true.
  if (pos_ + 1 >= s_.size() || s_[pos_] != '.' || !isDigit(s_[pos_ + 1])) return true;
  ++pos_;
  while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
  return true;
}

bool DateScanner::monthName(bool full, int& month) {
  std::string_view rest = s_.substr(pos_);
  for (size_t i = 0; i < kMonths.size(); ++i) {
    // The first matching entry wins; with full false, "March" consumes only "Mar" and leaves "ch"
    // to make the next literal fail.
    std::string_view word = full ? kMonths[i] : kMonths[i].substr(0, 3);
    if (sameLetters(rest, word)) {
      pos_ += word.size();
      month = static_cast<int>(i) + 1;
      return true;
    }
  }
  return false;
}

bool DateScanner::weekday() {
  for (std::string_view day : kWeekdays) {
    if (sameLetters(s_.substr(pos_), day)) {
      pos_ += day.size();
      return true;
    }
  }
  return false;
}

bool DateScanner::numericZone(bool colon, int& offset) {
  if (pos_ >= s_.size() || (s_[pos_] != '+' && s_[pos_] != '-')) return false;
  // The sign is consumed before the digits are checked, so a failure below leaves pos_ past it.
  int sign = s_[pos_++] == '-' ? -1 : 1;
  int hours = 0;
  int minutes = 0;
  if (!digits(2, hours) || (colon && !lit(":")) || !digits(2, minutes)) return false;
  if (hours > 23 || minutes > 59) return false;
  // E.g. "-0530" gives -(5 * 3600 + 30 * 60) = -19800.
  offset = sign * (hours * 3600 + minutes * 60);
  return true;
}

bool DateScanner::isoZone(int& offset) {
  if (lit("Z")) {
    offset = 0;
    return true;
  }
  return numericZone(true, offset);
}

bool DateScanner::zoneAbbreviation(int& offset) {
  size_t end = pos_;
  while (end < s_.size() && std::isupper(static_cast<unsigned char>(s_[end]))) ++end;
  std::string_view name = s_.substr(pos_, end - pos_);
  if (name.size() < 3 || name.size() > 5) return false;
  offset = 0;
  for (const auto& zone : kZones) {
    // Table names are distinct, so at most one entry matches; an unlisted name keeps the 0 set
    // above.
    if (zone.name == name) offset = zone.hours * 3600;
  }
  pos_ = end;
  return true;
}

}  // namespace lvc::pipeline::handlers
