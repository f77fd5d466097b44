/*
 * Tests the file-name and full-path rules. checkFileName returns a plain error. validateFileName
 * returns the same text as a validation error. validateFullpath applies the name rule to each
 * '/'-separated element and prefixes the path. validateFullpaths does the same for each path in a
 * '|' list.
 */
#include <gtest/gtest.h>

#include "cmdkit/cmdkit.hpp"
#include "error_checks.hpp"

namespace lvc::cmdkit {
namespace {

using testing::isPlain;
using testing::isValidation;

// Builds names from many copies of a multi-byte character, so byte length and character count
// differ.
std::string repeat(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// Shared tail of the forbidden-character message, appended after the offending name.
const std::string kForbidden = "」不能包含下列任何字符: / \\ : * ? \" < > |";

TEST(FileName, LengthCountsCharactersNotBytes) {
  std::string name255 = repeat("文", 255);
  // 255 three-byte UTF-8 characters make 765 bytes, yet the name passes because the limit counts
  // characters.
  ASSERT_EQ(name255.size(), 765u);
  EXPECT_EQ(checkFileName(name255), nullptr);
  EXPECT_EQ(checkFileName(repeat("a", 255)), nullptr);
  std::string name256 = repeat("文", 256);
  EXPECT_TRUE(isPlain(checkFileName(name256), "文件名「" + name256 + "」的长度不能超过 255 个字符"));
}

// The cases fix the order: an empty name first, and forbidden characters ahead of a trailing dot
// ("x|y."). For a 257-character name that ends in '.', the length message wins over the dot.
TEST(FileName, RulesApplyInOrder) {
  struct Case {
    std::string name;
    std::string message;
  } cases[] = {
      {"", "文件名不能为空"},
      {"a:b", "文件名「a:b" + kForbidden},
      {"a\\b", "文件名「a\\b" + kForbidden},
      {"what?", "文件名「what?" + kForbidden},
      {"\"q\"", "文件名「\"q\"" + kForbidden},
      {"x|y.", "文件名「x|y." + kForbidden},
      {"report.", "文件名「report.」无效: 不能以 . 结尾"},
      {"..", "文件名「..」无效: 不能以 . 结尾"},
      {repeat("b", 256) + ".", "文件名「" + repeat("b", 256) + ".」的长度不能超过 255 个字符"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(isPlain(checkFileName(c.name), c.message)) << c.name;
    EXPECT_TRUE(isValidation(validateFileName(c.name), c.message)) << c.name;
  }
  // A leading dot is allowed; only a trailing dot fails.
  EXPECT_EQ(validateFileName(".hidden"), nullptr);
}

TEST(Fullpath, EdgeSlashesPassButInnerEmptyNamesFail) {
  // A leading or trailing slash and the empty path pass, as do spaces and non-ASCII names.
  for (const char* ok : {"", "/", "/docs/", "docs/a.txt", "/docs/报告 1.txt"})
    EXPECT_EQ(validateFullpath(ok), nullptr) << ok;
  EXPECT_TRUE(isValidation(validateFullpath("/docs//a"), "路径「/docs//a」中的文件(夹)名不合法: 文件名不能为空"));
  // "//" contains an empty element between its slashes.
  EXPECT_TRUE(isValidation(validateFullpath("//"), "路径「//」中的文件(夹)名不合法: 文件名不能为空"));
  EXPECT_TRUE(
      isValidation(validateFullpath("/a./b"), "路径「/a./b」中的文件(夹)名不合法: 文件名「a.」无效: 不能以 . 结尾"));
}

TEST(Fullpath, ListsCheckEachElementAndReportTheFirstFailure) {
  EXPECT_EQ(validateFullpaths(""), nullptr);
  // Empty elements of the list are skipped.
  EXPECT_EQ(validateFullpaths("/a||/b/"), nullptr);
  EXPECT_TRUE(
      isValidation(validateFullpaths("/ok|/x:y|/z."), "路径「/x:y」中的文件(夹)名不合法: 文件名「x:y" + kForbidden));
}

}  // namespace
}  // namespace lvc::cmdkit
