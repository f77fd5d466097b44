/*
 * Tests validateSearchScope, which parses --scope as a JSON array of strings and checks each one
 * against filename, tag and content. Shape and parse failures are validation errors that start
 * with kScopeSyntax, followed by the JSON library's reason.
 */
#include <gtest/gtest.h>

#include "cmdkit/cmdkit.hpp"
#include "error_checks.hpp"

namespace lvc::cmdkit {
namespace {

using testing::isValidation;

const std::string kScopeSyntax = "--scope 必须是 JSON 数组字符串 (如 '[\"filename\",\"content\"]'): ";

TEST(SearchScope, AcceptsListsOfKnownScopes) {
  EXPECT_EQ(validateSearchScope("[\"filename\",\"content\"]"), nullptr);
  // Whitespace around the JSON array is accepted.
  EXPECT_EQ(validateSearchScope(" [\"tag\"] "), nullptr);
}

TEST(SearchScope, RejectsEmptyListsAndUnknownValues) {
  EXPECT_TRUE(isValidation(validateSearchScope("[]"), "--scope 不能为空数组"));
  // Matching is case-sensitive and stops at the first bad value, so "x" is never mentioned.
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
  // Only the prefix is compared, so the parser's exact wording for empty text, a bare list and
  // trailing text is not pinned.
  for (const char* broken : {"", "filename,content", "[\"tag\"] x"}) {
    Err e = validateSearchScope(broken);
    ASSERT_NE(e, nullptr) << broken;
    EXPECT_TRUE(e->text().starts_with(kScopeSyntax + "parse error")) << e->text();
  }
}

}  // namespace
}  // namespace lvc::cmdkit
