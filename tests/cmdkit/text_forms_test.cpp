#include <gtest/gtest.h>

#include "cmdkit/cmdkit.hpp"
#include "error_checks.hpp"

namespace lvc::cmdkit {
namespace {

using testing::isValidation;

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

const std::string kScopeSyntax = "--scope 必须是 JSON 数组字符串 (如 '[\"filename\",\"content\"]'): ";

TEST(SearchScope, AcceptsListsOfKnownScopes) {
  EXPECT_EQ(validateSearchScope("[\"filename\",\"content\"]"), nullptr);
  EXPECT_EQ(validateSearchScope(" [\"tag\"] "), nullptr);
}

TEST(SearchScope, RejectsEmptyListsAndUnknownValues) {
  EXPECT_TRUE(isValidation(validateSearchScope("[]"), "--scope 不能为空数组"));
  EXPECT_TRUE(isValidation(validateSearchScope("[\"tag\",\"Name\",\"x\"]"),
                           "--scope 包含无效值 \"Name\"，允许值为: filename, tag, content"));
}

TEST(SearchScope, TextThatIsNoListOfStringsNamesTheProblem) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"{\"a\":1}", "cannot use JSON object as an array of strings"},
      {"null", "cannot use JSON null as an array of strings"},
      {"[\"tag\",1]", "cannot use JSON number as a string"},
  };
  for (const auto& c : cases) EXPECT_TRUE(isValidation(validateSearchScope(c.text), kScopeSyntax + c.reason)) << c.text;
  for (const char* broken : {"", "filename,content", "[\"tag\"] x"}) {
    Err e = validateSearchScope(broken);
    ASSERT_NE(e, nullptr) << broken;
    EXPECT_TRUE(e->text().starts_with(kScopeSyntax + "parse error")) << e->text();
  }
}

}  // namespace
}  // namespace lvc::cmdkit
