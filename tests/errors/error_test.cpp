/*
 * Table-driven tests for the error layer: how exitCode picks a process exit code from a chain of
 * wrapped errors, how the record constructors apply their options, and which paths safePath
 * accepts. The exit-code table shows the search order. The outermost categorised record decides,
 * and a node's own exit code is used only when no record is found. Anything else gives 5, and a
 * null error gives 0.
 */
#include "errors/error.hpp"

#include <gtest/gtest.h>

namespace lvc::errors {
namespace {

// An ErrorNode with no category record that supplies its own exit code, so the table can tell the
// own-code rule apart from the category rule.
class ExitCodingError final : public ErrorNode {
 public:
  std::string text() const override { return "own code"; }
  std::optional<int> ownExitCode() const override { return 42; }
};

TEST(ExitCode, FollowsCategoryOfOutermostRecordThenOwnCodeThenFive) {
  struct Case {
    const char* name;
    Err err;
    int want;
  };
  auto own = std::make_shared<ExitCodingError>();
  // Example: wrapping an API record whose cause is own gives 1, not 42, because the record is
  // found before the cause's own code. An auth record wrapping a validation cause gives 2, because
  // the outer record is seen first.
  const Case cases[] = {
      {"none", nullptr, 0},
      {"api", newAPI("x"), 1},
      {"auth", newAuth("x"), 2},
      {"validation", newValidation("x"), 3},
      {"discovery", newError(kDiscovery, "x"), 4},
      {"internal", newInternal("x"), 5},
      {"unknown category", newError("odd", "x"), 5},
      {"plain", plainError("x"), 5},
      {"own exit code", own, 42},
      {"record wins over own code", wrapError("ctx", newAPI("x", {withCause(own)})), 1},
      {"outer record first", newAuth("outer", {withCause(newValidation("inner"))}), 2},
      {"record found behind wrapping", wrapError("ctx", newValidation("x")), 3},
  };
  for (const auto& c : cases) EXPECT_EQ(exitCode(c.err), c.want) << c.name;
}

TEST(NewError, OptionsApplyInOrderAndRecordTextIsMessageAlone) {
  Err cause = plainError("socket closed");
  // The nullptr in the option list is skipped instead of failing the build, and withCause keeps
  // the same pointer, so e->cause() compares equal to cause. The record's text stays the message
  // alone, with neither reason nor cause appended.
  Err e = newAPI("request failed", {withRetryable(true), withReason("net"), nullptr, withCause(cause)});
  const auto* rec = findError<Error>(e);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->category, "api");
  EXPECT_TRUE(rec->retryable);
  EXPECT_EQ(rec->reason, "net");
  EXPECT_EQ(e->text(), "request failed");
  EXPECT_EQ(e->cause(), cause);
}

TEST(safePath, AcceptsPlainPathsAndRejectsDangerousOnes) {
  struct Case {
    std::string path;
    const char* want;  // null: accepted
  };
  // Rejected cases include "..": anywhere in the path, even inside a file name; a leading "~";
  // shell metacharacters; a newline; an embedded NUL (built with an explicit length so the string
  // is not cut short); and the invisible bidirectional override, zero-width space and byte-order
  // mark. Non-ASCII letters are still accepted.
  const Case cases[] = {
      {"reports/out.json", nullptr},
      {"out.json", nullptr},
      {"/tmp/a b/c.txt", nullptr},
      {"", "path cannot be empty"},
      {"a..b.txt", "unsafe path detected"},
      {"../x", "unsafe path detected"},
      {"~/out.json", "unsafe path detected"},
      {"a|b", "unsafe path detected"},
      {"a;b", "unsafe path detected"},
      {"$(id)", "unsafe path detected"},
      {"a`b", "unsafe path detected"},
      {"a&b", "unsafe path detected"},
      {"a\nb", "unsafe path detected"},
      {std::string("a\0b", 3), "unsafe path detected"},
      {"evil\u202Etxt.exe", "unsafe path detected"},
      {"zero\u200Bwidth", "unsafe path detected"},
      {"bom\uFEFF", "unsafe path detected"},
      {"中文/文件.txt", nullptr},
  };
  for (const auto& c : cases) {
    Status s = safePath(c.path);
    if (c.want == nullptr) {
      EXPECT_EQ(s, nullptr) << c.path;
    } else {
      // ASSERT rather than EXPECT, so a null status is never dereferenced on the next line.
      ASSERT_NE(s, nullptr) << c.path;
      EXPECT_EQ(s->text(), c.want) << c.path;
    }
  }
}

}  // namespace
}  // namespace lvc::errors
