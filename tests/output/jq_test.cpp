#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "errors/error.hpp"
#include "output/jq_cancel.hpp"
#include "output/output.hpp"
#include "support/test_support.hpp"

namespace lvc::output {
namespace {

const Payload kListing = Payload::parse(
    R"({"items":[{"name":"a.txt","size":3,"ratio":0.5},{"name":"b<&>","size":4,"ratio":2}],"total":2})");

std::string messageOf(const Err& err) {
  const auto* e = findError<errors::Error>(err);
  return e != nullptr ? e->category + ": " + e->message : "not an error record: " + errorText(err);
}

struct JQCase {
  const char* name;
  const char* expression;
  const char* want;
};

class ApplyJQTest : public testing::TestWithParam<JQCase> {};

TEST_P(ApplyJQTest, WritesEachResult) {
  io::StringWriter out;
  ASSERT_EQ(ApplyJQ(out, kListing, GetParam().expression), nullptr);
  EXPECT_EQ(out.str(), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyJQTest,
    testing::Values(
        JQCase{"ThreeResultsOneFinalLineFeed", ".items[0].name, .total, .items[1].size", "\"a.txt\"\n2\n4\n"},
        JQCase{"NoResultsNothingWritten", ".items[] | select(.size > 10)", ""},
        JQCase{"ObjectsIndentedMembersInByteOrder", ".items[0] | {z: .size, a: .name}",
               "{\n  \"a\": \"a.txt\",\n  \"z\": 3\n}\n"},
        JQCase{"HTMLEscaped", ".items[1].name", "\"b\\u003c\\u0026\\u003e\"\n"},
        JQCase{"WholeNumbersAsIntegers", "[.items[].ratio, .total / 2, 1e3, -0]",
               "[\n  0.5,\n  2,\n  1,\n  1000,\n  0\n]\n"},
        JQCase{"EmptyContainersAndScalars", "[], {}, null, true", "[]\n{}\nnull\ntrue\n"},
        JQCase{"PlainHaltEndsQuietly", ".total, halt", "2\n"},
        JQCase{"NoFurtherInputs", "[inputs], [first(inputs)], [limit(1; inputs)]", "[]\n[]\n[]\n"}),
    [](const auto& info) { return info.param.name; });

TEST(ApplyJQ, SyntaxErrorIsAValidationErrorAndPrintsNothing) {
  io::StringWriter out;
  testing::internal::CaptureStderr();
  Status st = ApplyJQ(out, kListing, ".items |||");
  std::string stderrText = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors::ExitCode(st), 3);
  EXPECT_EQ(messageOf(st),
            "validation: invalid --jq expression: syntax error, unexpected '|' (Unix shell quoting issues?) at "
            "<top-level>, line 1");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(stderrText, "");
  EXPECT_EQ(messageOf(ApplyJQ(out, kListing, "nosuch(1)")),
            "validation: invalid --jq expression: nosuch/1 is not defined at <top-level>, line 1");
}

TEST(ApplyJQ, ModulesAreNeverLoaded) {
  io::StringWriter out;
  EXPECT_EQ(messageOf(ApplyJQ(out, kListing, "import \"/etc/passwd\" as m; .")),
            "validation: invalid --jq expression: module not found: /etc/passwd");
  EXPECT_EQ(messageOf(ApplyJQ(out, kListing, "include \"x\"; .")),
            "validation: invalid --jq expression: module not found: x");
  EXPECT_EQ(out.str(), "");
}

TEST(ApplyJQ, EvaluationErrorKeepsWhatWasWritten) {
  io::StringWriter out;
  Status st = ApplyJQ(out, kListing, ".items[] | if .size == 4 then error(\"boom\") else .name end");
  EXPECT_EQ(messageOf(st), "validation: --jq evaluation error: boom");
  EXPECT_EQ(out.str(), "\"a.txt\"");

  out.clear();
  EXPECT_EQ(messageOf(ApplyJQ(out, kListing, ".total | .x")),
            "validation: --jq evaluation error: Cannot index number with string \"x\"");
  EXPECT_EQ(out.str(), "");
}

TEST(ApplyJQ, HaltErrorIsAnEvaluationError) {
  io::StringWriter out;
  EXPECT_EQ(messageOf(ApplyJQ(out, kListing, ".total, (\"stopped\" | halt_error)")),
            "validation: --jq evaluation error: stopped");
  EXPECT_EQ(out.str(), "2");
  out.clear();
  EXPECT_EQ(messageOf(ApplyJQ(out, kListing, "{code: 1} | halt_error")),
            "validation: --jq evaluation error: {\"code\":1}");
}

TEST(ApplyJQ, UnencodableResultIsTheFixedInternalErrorOnly) {
  for (const char* expression : {".total, nan", ".total, infinite", ".total, [-infinite]"}) {
    io::StringWriter out;
    Status st = ApplyJQ(out, kListing, expression);
    EXPECT_EQ(messageOf(st), "internal: failed to encode --jq result") << expression;
    EXPECT_EQ(errors::ExitCode(st), 5);
    EXPECT_EQ(st ? st->cause() : nullptr, nullptr) << expression;
    EXPECT_EQ(out.str(), "2") << expression;
  }
}

TEST(ApplyJQ, ReadingAnotherInputIsAnEvaluationError) {
  io::StringWriter out;
  EXPECT_EQ(messageOf(ApplyJQ(out, kListing, ".total, input")), "validation: --jq evaluation error: No more inputs");
  EXPECT_EQ(out.str(), "2");
}

TEST(ApplyJQ, DebugMessagesGoToStandardErrorAndTheValuePassesOn) {
  io::StringWriter out;
  testing::internal::CaptureStderr();
  Status st = ApplyJQ(out, kListing, ".items[0].size | debug | . + 1");
  std::string stderrText = testing::internal::GetCapturedStderr();
  ASSERT_EQ(st, nullptr);
  EXPECT_EQ(out.str(), "4\n");
  EXPECT_EQ(stderrText, "[\"DEBUG:\",3]\n");
}

// libjq cannot be interrupted, so a cancelled run stops waiting for a program that never yields.
TEST(ApplyJQ, CancelledRunEndsAProgramThatNeverFinishes) {
  io::StringWriter out;
  std::atomic<bool> cancelled = false;
  setJQCancellationProbe([&] { return cancelled.load(); });
  std::thread signal([&] { cancelled = true; });
  Status st = ApplyJQ(out, kListing, ".total, last(range(1e15))");
  signal.join();
  setJQCancellationProbe(nullptr);
  EXPECT_EQ(errorText(st), "context canceled");
  EXPECT_EQ(errors::ExitCode(st), 5);
}

TEST(ApplyJQ, LongOutputArrivesWholeAndInOrder) {
  io::StringWriter out;
  ASSERT_EQ(ApplyJQ(out, Payload::array(), "range(0; 30000)"), nullptr);
  std::string want;
  for (int i = 0; i < 30000; ++i) want += std::to_string(i) + "\n";
  EXPECT_EQ(out.str(), want);
}

TEST(ApplyJQ, WriteErrorEndsTheOutput) {
  testsupport::FailingWriter w(0);
  EXPECT_EQ(errorText(ApplyJQ(w, kListing, ".total")), "disk full");
  testsupport::FailingWriter afterFirstBlock(1);
  EXPECT_EQ(errorText(ApplyJQ(afterFirstBlock, Payload::array(), "range(0; 100000)")), "disk full");
  EXPECT_FALSE(afterFirstBlock.written.empty());
}

}  // namespace
}  // namespace lvc::output
