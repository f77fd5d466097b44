/*
 * Checks how command errors are classified and printed. Plain parser errors with known usage
 * phrases become validation errors. An unknown --json flag gets a hint. The --format, --json,
 * --debug and --verbose flags, read through the command tree, choose between JSON and human output
 * and set the verbosity. printExecutionError picks raw, JSON or human output in that order of
 * precedence.
 */
#include <gtest/gtest.h>

#include "app/report/error_output.hpp"
#include "errors/error.hpp"

namespace lvc::app {
namespace {

TEST(ClassifyParserUsageError, OnlyPlainErrorsWithUsagePhrasesBecomeValidation) {
  struct Case {
    Err err;
    bool validation;
  };
  const Case cases[] = {
      {plainError("required flag(s) \"a\" not set"), true},
      {plainError("unknown command \"x\" for \"lvc\""), true},
      {plainError("unknown flag: --x"), true},
      {plainError("unknown shorthand flag: 'x' in -x"), true},
      {plainError("invalid argument \"v\" for \"--n\" flag: invalid syntax"), true},
      {plainError("accepts at most 1 arg(s), received 2"), true},
      {plainError("accepts between 1 and 2 arg(s), received 3"), true},
      {plainError("accepts 1 arg(s), received 0"), true},
      {plainError("flag needs an argument: --x"), true},
      {plainError("if any flags in the group [a b] are set they must all be set; missing [b]"), true},
      {plainError("disk full"), false},
      {errors::newAPI("unknown flag: --x"), false},
  };
  for (const auto& c : cases) {
    // Only plain errors are rewritten, so an API error with the same text passes through
    // unchanged.
    Err got = classifyParserUsageError(c.err);
    const auto* rec = findError<errors::Error>(got);
    if (c.validation) {
      ASSERT_NE(rec, nullptr) << c.err->text();
      EXPECT_EQ(rec->category, "validation");
      // The validation error keeps the parser's text as its message.
      EXPECT_EQ(rec->message, c.err->text());
    } else {
      // An unchanged error is returned as the same object, not a copy.
      EXPECT_EQ(got, c.err) << c.err->text();
    }
  }
  EXPECT_EQ(classifyParserUsageError(nullptr), nullptr);
  // An api error wrapping a usage error keeps its own code.
  Err wrapped = errors::newAPI("call failed", {errors::withCause(plainError("unknown flag: --x"))});
  // The wrapped usage error is left alone, so the API error's exit code 1 is kept.
  EXPECT_EQ(errors::exitCode(classifyParserUsageError(wrapped)), 1);
}

TEST(FlagErrorWithSuggestions, AddsHintOnlyForJson) {
  cli::Command cmd("x", "");
  Err plain = plainError("unknown flag: --jsn");
  // Only an unknown --json gets the hint. Any other unknown flag is returned as it is.
  EXPECT_EQ(flagErrorWithSuggestions(cmd, plain), plain);
  Err json = plainError("unknown flag: --json");
  Err hinted = flagErrorWithSuggestions(cmd, json);
  EXPECT_EQ(hinted->text(), "unknown flag: --json\n提示: 请使用 --format json 或 -f json 来输出 JSON 格式");
  // The hinted error keeps the original as its cause.
  EXPECT_EQ(hinted->cause(), json);
}

// A root with the global --format, a child with its own --format and --json, and a plain child.
struct Tree {
  Tree() {
    // The root's persistent --format defaults to json, so every command asks for JSON errors until
    // the flag says otherwise.
    root.persistentFlags().string("format", "json", "");
    root.persistentFlags().boolean("debug", false, "");
    root.persistentFlags().boolean("verbose", false, "");
    auto s = std::make_unique<cli::Command>("shadow", "");
    s->localFlags().string("format", "table", "");
    s->localFlags().boolean("json", false, "");
    shadow = &root.addCommand(std::move(s));
    plain = &root.addCommand(std::make_unique<cli::Command>("plain", ""));
  }
  cli::Command root{"lvc", ""};
  cli::Command* shadow;
  cli::Command* plain;
};

TEST(WantsJSONErrors, GlobalFormatLocalShadowAndJsonFlag) {
  Tree t;
  EXPECT_FALSE(wantsJSONErrors(nullptr));
  EXPECT_TRUE(wantsJSONErrors(t.plain));
  // The shadowing command's own table format falls back to the root's json default.
  EXPECT_FALSE(commandRequestsJSONErrors(t.shadow));
  EXPECT_TRUE(wantsJSONErrors(t.shadow));

  // Format values are trimmed and compared without case.
  ASSERT_EQ(t.root.lookupFlag("format")->set(" TABLE "), nullptr);
  EXPECT_FALSE(wantsJSONErrors(t.plain));
  EXPECT_FALSE(wantsJSONErrors(t.shadow));
  // The child's own --json asks for JSON even when the root format is table.
  ASSERT_EQ(t.shadow->lookupFlag("json")->set("true"), nullptr);
  EXPECT_TRUE(wantsJSONErrors(t.shadow));
  ASSERT_EQ(t.root.lookupFlag("format")->set(" Json "), nullptr);
  EXPECT_TRUE(wantsJSONErrors(t.plain));
}

TEST(ResolveVerbosity, DebugWinsOverVerbose) {
  Tree t;
  EXPECT_EQ(resolveVerbosity(nullptr), 0);
  EXPECT_EQ(resolveVerbosity(t.plain), 0);
  ASSERT_EQ(t.root.lookupFlag("verbose")->set("true"), nullptr);
  EXPECT_EQ(resolveVerbosity(t.plain), 1);
  ASSERT_EQ(t.root.lookupFlag("debug")->set("true"), nullptr);
  // --debug gives level 2 whichever way --verbose is set, and --verbose alone gives level 1.
  EXPECT_EQ(resolveVerbosity(t.plain), 2);
}

class RawError final : public ErrorNode {
 public:
  std::string text() const override { return "ordinary"; }
  // Raw text makes printExecutionError write it to the error stream and nothing else.
  std::optional<std::string> rawStderr() const override { return "raw text"; }
};

TEST(PrintExecutionError, RawThenJsonThenHuman) {
  Tree t;
  io::StringWriter out, err;
  printExecutionError(t.plain, out, err, std::make_shared<RawError>());
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "raw text\n");

  err.clear();
  // With the default json format, the error goes to out as JSON and err stays empty.
  printExecutionError(t.plain, out, err, errors::newValidation("bad"));
  EXPECT_NE(out.str().find("\"category\": \"validation\""), std::string::npos);
  EXPECT_EQ(err.str(), "");

  out.clear();
  ASSERT_EQ(t.root.lookupFlag("format")->set("raw"), nullptr);
  printExecutionError(t.plain, out, err, errors::newValidation("bad"));
  EXPECT_EQ(out.str(), "");
  // A format other than json prints the human form, with the category in capitals, on err.
  EXPECT_EQ(err.str(), "Error: [VALIDATION] bad\n");
}

}  // namespace
}  // namespace lvc::app
