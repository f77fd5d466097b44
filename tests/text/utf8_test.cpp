/*
 * Tests check that decodeRune accepts well-formed UTF-8 sequences of one to four bytes and turns
 * each malformed start into a one-byte replacement rune, and that countRunes counts such bytes
 * separately.
 */
#include "text/utf8.hpp"

#include <gtest/gtest.h>

namespace lvc::text {
namespace {

TEST(DecodeRune, AcceptsExactlyTheValidRanges) {
  struct Case {
    std::string in;
    char32_t code;
    std::size_t size;
  } cases[] = {
      {"A", 'A', 1},
      {"\xc2\x80", 0x80, 2},
      {"\xdf\xbf", 0x7FF, 2},
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xef\xbf\xbf", 0xFFFF, 3},
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xc1\xbf", kReplacementChar, 1},          // overlong
      {"\xe0\x9f\xbf", kReplacementChar, 1},      // overlong
      {"\xed\xbf\xbf", kReplacementChar, 1},      // surrogate
      {"\xf4\x90\x80\x80", kReplacementChar, 1},  // past U+10FFFF
      {"\xf8\x88\x80\x80\x80", kReplacementChar, 1},
      {"\x80", kReplacementChar, 1},
      {"\xe4\xb8", kReplacementChar, 1},  // truncated
      {"\xe4"
       "a\xad",
       kReplacementChar, 1},
  };
  for (const auto& c : cases) {
    Rune r = decodeRune(c.in, 0);
    EXPECT_EQ(r.code, c.code) << c.in;
    EXPECT_EQ(r.size, c.size) << c.in;
    // Valid rows also round-trip: encoding the decoded code point with appendUtf8 must give back
    // the exact input bytes, which ties the encoder and the decoder to the same ranges.
    if (c.code != kReplacementChar) {
      std::string encoded;
      appendUtf8(encoded, c.code);
      EXPECT_EQ(encoded, c.in);
    }
  }
}

TEST(CountRunes, EveryMalformedByteCountsAsOne) {
  struct Case {
    std::string in;
    std::size_t want;
  } cases[] = {
      {"", 0}, {"abc", 3}, {"中文", 2}, {"\xf0\x9f\x98\x80!", 2}, {"bad\xff\xfe", 5}, {"\xe4\xb8", 2},
  };
  // Malformed bytes each add one, so a two-byte truncated prefix counts as two runes.
  for (const auto& c : cases) EXPECT_EQ(countRunes(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace lvc::text
