/*
 * Table-driven tests pin down the string helpers: trimming both ends or only the right with a
 * chosen character set, blank detection, ASCII-only lowercasing, and strict whole-string parsing
 * of signed integers and doubles.
 */
#include "text/text.hpp"

#include <gtest/gtest.h>

namespace lvc::text {
namespace {

TEST(Trim, RemovesCLocaleSpaceOrTheGivenSet) {
  struct Case {
    std::string in;
    std::string_view chars;
    std::string both, right;
  } cases[] = {
      {"  a b \t", kSpace, "a b", "  a b"},
      {"\v\f\r\na\n", kSpace, "a", "\v\f\r\na"},
      {" \t\n", kSpace, "", ""},
      {"", kSpace, "", ""},
      {"\xc2\xa0x\xc2\xa0", kSpace, "\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},  // only ASCII space
      {"//a/b//", "/", "a/b", "//a/b"},
  };
  // Each case checks both trims on the same input, so one row shows which leading characters
  // trimRight keeps that trim removes; the input is streamed on failure to name the row.
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in, c.chars), c.both) << c.in;
    EXPECT_EQ(trimRight(c.in, c.chars), c.right) << c.in;
  }
}

TEST(IsBlank, OnlySpaceOrNothing) {
  EXPECT_TRUE(isBlank(""));
  EXPECT_TRUE(isBlank(" \t\r\n"));
  EXPECT_FALSE(isBlank(" x "));
}

TEST(Lower, AsciiLettersOnly) {
  EXPECT_EQ(lower("MiXeD-Case_09"), "mixed-case_09");
  EXPECT_EQ(lower("ÄÖ ΣΑ"), "ÄÖ ΣΑ");
}

TEST(ParseInt64, WholeDecimalNumbersWithOptionalSign) {
  struct Case {
    std::string in;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"0x10", std::nullopt},
  };
  // The rows bound the accepted form: one optional sign, digits only, no surrounding space, and
  // exactly the int64 range, with one past the maximum rejected.
  for (const auto& c : cases) EXPECT_EQ(parseInt64(c.in), c.want) << c.in;
}

TEST(ParseDouble, WholeNumbersWithOptionalSign) {
  EXPECT_EQ(parseDouble("1.5"), 1.5);
  EXPECT_EQ(parseDouble("+2e3"), 2000.0);
  EXPECT_EQ(parseDouble("-0.25"), -0.25);
  for (const char* bad : {"", "+", "+-1", "1.5x", " 1"}) EXPECT_EQ(parseDouble(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace lvc::text
