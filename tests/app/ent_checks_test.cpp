/*
 * Checks the enterprise field validators. Each returns null on success or an error whose exit code
 * gives its kind. An empty value passes the format checks, while checkNotBlank rejects it.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/commands/ent/ent_common.hpp"
#include "errors/error.hpp"

namespace lvc::app::ent {
namespace {

// Passes, or fails as a validation error.
void expectVerdict(const Status& s, bool passes, const std::string& value) {
  // A failure must be a validation error, shown by exit code 3.
  if (passes) {
    EXPECT_EQ(s, nullptr) << value;
    return;
  }
  ASSERT_NE(s, nullptr) << value;
  EXPECT_EQ(errors::exitCode(s), 3) << value;
}

TEST(EntChecks, MemberNamesAreIdeographsLettersDigitsDashAndUnderscore) {
  const struct {
    const char* name;
    bool passes;
  } cases[] = {
      {"", true},          {"Ann_B-2", true},  {"一", true},   // U+4E00, the first ideograph
      {"龥", true},        {"李雷", true},     {"䶵", false},  // U+4DB5, just below the range
      {"\u9fa6", false},       {"〇", false},      {"a b", false},  // U+9FA6, just above it
      {"ann.b", false},    {"ｅ", false},      {"a\n", false},
  };
  for (const auto& c : cases) expectVerdict(checkMemberName(c.name), c.passes, c.name);
}

TEST(EntChecks, MobileNumbersAndEmailAddresses) {
  const struct {
    const char* phone;
    bool passes;
  } phones[] = {{"", true},         {"13800138000", true}, {"19912345678", true}, {"12800138000", false},
                {"1380013800", false}, {"138001380000", false}, {"+8613800138000", false}};
  // Only 11-digit numbers written without a country prefix pass, and a number starting 12 is
  // refused.
  for (const auto& c : phones) expectVerdict(checkMobile(c.phone), c.passes, c.phone);

  const struct {
    const char* email;
    bool passes;
  } emails[] = {{"", true},           {"a.b+c@example.co", true}, {"a@b.c", false},
                {"a@example", false}, {"@example.com", false},    {"a b@example.com", false}};
  // A one-letter top-level domain and a domain with no dot are both refused.
  for (const auto& c : emails) expectVerdict(checkEmail(c.email), c.passes, c.email);
}

TEST(EntChecks, BlankValuesAndRoleIds) {
  for (const char* blank : {"", " ", " \t\n "}) {
    Status s = checkNotBlank("name", blank);
    ASSERT_NE(s, nullptr);
    // A blank value fails with exit code 5 rather than the validation code 3. Whitespace alone
    // counts as blank.
    EXPECT_EQ(errors::exitCode(s), 5);
    EXPECT_EQ(s->text(), "参数 --name 不能为空");
  }
  EXPECT_EQ(checkNotBlank("title", " x "), nullptr);

  // An optional sign followed by digits passes, and surrounding spaces are refused.
  for (const char* id : {"", "3", "-1", "+2"}) EXPECT_EQ(checkRoleId(id), nullptr) << id;
  for (const char* id : {"x", "1.5", " 3", "3 "}) expectVerdict(checkRoleId(id), false, id);
}

TEST(EntChecks, PagingChecksInTheirOrder) {
  EXPECT_EQ(checkStartThenSize(0, 1), nullptr);
  // The start is checked first, so when both are bad only the start message is returned.
  Status both = checkStartThenSize(-1, 0);
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->text(), "--start 必须是0或正整数");
  EXPECT_EQ(checkSize(0)->text(), "--size 必须是大于0的整数");
}

}  // namespace
}  // namespace lvc::app::ent
