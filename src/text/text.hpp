#pragma once
// Byte-level text routines used all over the program: trimming, ASCII case and whole-number parsing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lvc::text {

// The white space of the C locale: space, tab, newline, vertical tab, form feed, carriage return.
inline constexpr std::string_view kSpace = " \t\n\v\f\r";

std::string_view trim(std::string_view s, std::string_view chars = kSpace);
std::string_view trimRight(std::string_view s, std::string_view chars = kSpace);
bool isBlank(std::string_view s);
// ASCII letters lowered; every other byte, UTF-8 included, unchanged.
std::string lower(std::string_view s);
// A whole base-10 number with an optional sign and nothing around it ("+-1" and "" fail).
std::optional<std::int64_t> parseInt64(std::string_view s);
std::optional<double> parseDouble(std::string_view s);

}  // namespace lvc::text
