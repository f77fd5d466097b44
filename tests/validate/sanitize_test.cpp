/*
 * Checks sanitizeForTerminal against a table of exact input and output bytes. Escape sequences and
 * bell-terminated command sequences are removed. Control characters other than newline and tab are
 * dropped, including carriage returns. Certain invisible format characters are stripped while the
 * ones listed as neighbours stay. Each byte of a malformed UTF-8 sequence is replaced by the same
 * three-byte substitute, as the last cases show by count.
 */
#include "validate/sanitize.hpp"

#include <gtest/gtest.h>

namespace lvc::validate {
namespace {

TEST(sanitizeForTerminal, RemovesControlSequencesAndInvisibleCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain text, 中文 😀", "plain text, 中文 😀"},
      {"\x1b[31mred\x1b[0m", "red"},
      {"\x1b[?25lhidden cursor\x1b[1;2H", "hidden cursor"},
      {"\x1b]0;window title\x07"
       "after",
       "after"},
      {"\x1b]8;;http://x\x07link\x1b]8;;\x07", "link"},
      {"\x1b]0;\xff\xfe\x07x", "x"},               // malformed bytes inside a command do not hide its end
      {"\x1b]0;unterminated", "]0;unterminated"},  // no bell: only the escape character goes
      {"a\x1b"
       "b",
       "ab"},
      {"a\r\nb\tc\x01\x7f"
       "d",
       "a\nb\tcd"},
      {"zero\xe2\x80\x8bwidth\xe2\x80\x8d joiner", "zerowidth joiner"},
      {"\xe2\x80\xae"
       "evil\xe2\x80\xa8\xe2\x81\xa6\xe2\x81\xa9\xef\xbb\xbf",
       "evil"},
      {"\xe2\x80\x8e\xe2\x80\xaf\xe2\x81\xa5", "\xe2\x80\x8e\xe2\x80\xaf\xe2\x81\xa5"},  // neighbours stay
      {"bad\xff", "bad\xef\xbf\xbd"},
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeForTerminal(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace lvc::validate
