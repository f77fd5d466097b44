#pragma once
// A cursor over a date text, with the pieces the accepted date layouts are built from.
#include <string_view>

namespace lvc::pipeline::handlers {

class DateScanner {
 public:
  explicit DateScanner(std::string_view s) : s_(s) {}
  bool done() const { return pos_ == s_.size(); }
  bool lit(std::string_view text);
  // Exactly n digits.
  bool digits(int n, int& out);
  // One or two digits.
  bool shortNumber(int& out);
  // An optional "." and digits after the seconds; they are read and dropped.
  bool fraction();
  // English month name, either its three-letter form or in full; letter case is ignored.
  bool monthName(bool full, int& month);
  // Three-letter English weekday name; it is not checked against the date.
  bool weekday();
  // "+hh:mm" / "-hh:mm" (colon true) or "+hhmm" / "-hhmm", as seconds east of UTC.
  bool numericZone(bool colon, int& offset);
  // "Z" or a numeric zone with colon.
  bool isoZone(int& offset);
  // An upper-case zone abbreviation; see the table in date_scanner.cpp.
  bool zoneAbbreviation(int& offset);

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace lvc::pipeline::handlers
