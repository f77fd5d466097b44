/*
 * Parses flag values: a boolean from a fixed set of spellings, and an integer with an optional
 * sign and a 0x, 0o or 0b base prefix, bounded by the caller's min and max. Errors carry only the
 * reason text.
 */
#include <charconv>
#include <limits>
#include <string>

#include "cli/internal.hpp"

namespace lvc::cli {
namespace {

struct Prefix {
  std::string_view digits;
  int base;
};

Prefix splitBase(std::string_view text) {
  // The text must be longer than two characters, so a bare "0x" stays base 10 and then fails as
  // invalid syntax at the 'x'.
  if (text.size() > 2 && text[0] == '0') {
    switch (text[1]) {
      case 'x':
      case 'X':
        return {text.substr(2), 16};
      case 'o':
      case 'O':
        return {text.substr(2), 8};
      case 'b':
      case 'B':
        return {text.substr(2), 2};
      default:
        break;
    }
  }
  return {text, 10};
}

}  // namespace

Result<bool> parseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" || text == "True") return true;
  if (text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" || text == "False") return false;
  return fail(plainError("invalid syntax"));
}

Result<std::int64_t> parseInt(std::string_view text, std::int64_t min, std::int64_t max) {
  bool negative = false;
  // The sign is removed before the base prefix is read, so "-0x10" parses as -16.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  Prefix p = splitBase(text);
  if (p.digits.empty()) return fail(plainError("invalid syntax"));
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(p.digits.data(), p.digits.data() + p.digits.size(), magnitude, p.base);
  // Any character that from_chars did not consume makes the whole text invalid, for example "12a"
  // or a second sign.
  if (end != p.digits.data() + p.digits.size()) return fail(plainError("invalid syntax"));
  if (ec == std::errc::result_out_of_range) return fail(plainError("value out of range"));
  if (ec != std::errc()) return fail(plainError("invalid syntax"));
  // Compare magnitudes in unsigned space so the most negative value still fits.
  auto limit = negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
  if (magnitude > limit) return fail(plainError("value out of range"));
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // The limit for negatives is |min|. With min = -10 it is 9 + 1 = 10. At the int64 minimum, a
  // magnitude of 2^63 becomes -(2^63 - 1) - 1 without overflowing.
  return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
}

}  // namespace lvc::cli
