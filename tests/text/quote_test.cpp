/*
 * Checks quote, which wraps text in double quotes and escapes what would be invisible or ambiguous
 * on a terminal, and the narrower isHiddenControl set with hasHiddenControl, which scans a byte
 * string for it.
 */
#include "text/quote.hpp"

#include <gtest/gtest.h>

namespace lvc::text {
namespace {

TEST(Quote, EscapesWhatAReaderCouldNotSee) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"", "\"\""},
      {"plain 文本 ✓", "\"plain 文本 ✓\""},
      {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
      {"a\tb\nc\r\a\b\f\v", "\"a\\tb\\nc\\r\\a\\b\\f\\v\""},
      {std::string("\0\x1b\x7f", 3), "\"\\x00\\x1b\\x7f\""},
      {"\xc2\x85|\xc2\xa0|\xc2\xad|\xe2\x80\x8b|\xe2\x80\xae|\xef\xbb\xbf",
       "\"\\u0085|\\u00a0|\\u00ad|\\u200b|\\u202e|\\ufeff\""},
      {"\xf3\xb0\x80\x80", "\"\\U000f0000\""},
      {"bad\xff\xc3(\xe4\xb8", "\"bad\\xff\\xc3(\\xe4\\xb8\""},
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.text), c.want) << c.text;
}

TEST(HiddenControl, ZeroWidthSeparatorsDirectionMarksAndByteOrderMark) {
  for (char32_t c : {0x200B, 0x200D, 0x2028, 0x2029, 0x202A, 0x202E, 0x2066, 0x2069, 0xFEFF}) {
    EXPECT_TRUE(isHiddenControl(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Neighbours of the ranges, and controls that the wider invisible set covers, are not in it.
  for (char32_t c : {0x200A, 0x200E, 0x2027, 0x202F, 0x2065, 0x206A, 0xFEFE, 0x1B, 0x7F}) {
    EXPECT_FALSE(isHiddenControl(c)) << std::hex << static_cast<unsigned>(c);
  }
}

// Only complete sequences count: a cut-off prefix of a hidden control is not reported.
TEST(HiddenControl, FoundAnywhereInTextButNotInMalformedBytes) {
  EXPECT_TRUE(hasHiddenControl("file\xe2\x80\xaetxt.exe"));
  EXPECT_TRUE(hasHiddenControl("\xef\xbb\xbf"));
  EXPECT_FALSE(hasHiddenControl("plain 中文"));
  EXPECT_FALSE(hasHiddenControl("\xe2\x80"));  // truncated sequence
  EXPECT_FALSE(hasHiddenControl(""));
}

}  // namespace
}  // namespace lvc::text
