/*
 * Trims, lowers ASCII and parses numbers over string_views with no locale involved. trim and
 * trimRight return views into the caller's text, so their results live only as long as that text
 * does. Both number parsers share one from_chars helper that needs the whole text consumed.
 */
#include "text/text.hpp"

#include <charconv>

namespace lvc::text {
namespace {

template <class T>
std::optional<T> parseWhole(std::string_view s) {
  // from_chars takes a minus but no plus; a plus before a minus must still fail.
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  T out{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // end must reach the last byte, so "12x" fails instead of giving 12; an empty s fails because
  // from_chars finds no digits.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return out;
}

}  // namespace

std::string_view trim(std::string_view s, std::string_view chars) {
  const auto first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(chars) - first + 1);
}

std::string_view trimRight(std::string_view s, std::string_view chars) {
  const auto last = s.find_last_not_of(chars);
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

bool isBlank(std::string_view s) { return s.find_first_not_of(kSpace) == std::string_view::npos; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::int64_t> parseInt64(std::string_view s) { return parseWhole<std::int64_t>(s); }

std::optional<double> parseDouble(std::string_view s) { return parseWhole<double>(s); }

}  // namespace lvc::text
