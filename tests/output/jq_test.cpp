/*
 * Checks applyJQ, which runs a jq program over one payload and writes each result to a writer. A
 * table of programs fixes the output shape: one indented JSON value per result, members in byte
 * order, HTML characters escaped, whole numbers as integers. Further tests pin how syntax, module,
 * evaluation, halt, encoding, input, write and cancellation failures map to error categories,
 * messages and exit codes. They also pin how much output is left when a failure happens.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "errors/error.hpp"
#include "output/output.hpp"
#include "support/test_support.hpp"

namespace lvc::output {
namespace {

// Shared input. The second name holds HTML characters, and its ratio of 2 is a whole number.
const Payload kListing = Payload::parse(
    R"({"items":[{"name":"a.txt","size":3,"ratio":0.5},{"name":"b<&>","size":4,"ratio":2}],"total":2})");

// Joins the category and message of the errors::Error found in the chain. Any other error gives a
// marked text, so the comparison fails readably instead of dereferencing null.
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

// Each program runs twice, on a const reference and on a temporary, and both must produce the same
// text.
TEST_P(ApplyJQTest, WritesEachResult) {
  io::StringWriter out;
  ASSERT_EQ(applyJQ(out, kListing, GetParam().expression), nullptr);
  EXPECT_EQ(out.str(), GetParam().want);
  // A payload handed over is read the same way.
  io::StringWriter taken;
  ASSERT_EQ(applyJQ(taken, Payload(kListing), GetParam().expression), nullptr);
  EXPECT_EQ(taken.str(), GetParam().want);
}

// Here -0 prints as 0, and .total / 2 as 1. A plain halt ends with no error after the results so
// far. There is only one input, so inputs yields nothing.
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

// A syntax error gets exit code 3 under the validation category. The stdout writer stays empty and
// nothing reaches stderr, so libjq's own message is only carried in the error.
TEST(applyJQ, SyntaxErrorIsAValidationErrorAndPrintsNothing) {
  io::StringWriter out;
  testing::internal::CaptureStderr();
  Status st = applyJQ(out, kListing, ".items |||");
  std::string stderrText = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors::exitCode(st), 3);
  EXPECT_EQ(messageOf(st),
            "validation: invalid --jq expression: syntax error, unexpected '|' (Unix shell quoting issues?) at "
            "<top-level>, line 1");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(stderrText, "");
  EXPECT_EQ(messageOf(applyJQ(out, kListing, "nosuch(1)")),
            "validation: invalid --jq expression: nosuch/1 is not defined at <top-level>, line 1");
}

// Both import and include come back as "module not found" with the given path, and no output is
// written.
TEST(applyJQ, ModulesAreNeverLoaded) {
  io::StringWriter out;
  EXPECT_EQ(messageOf(applyJQ(out, kListing, "import \"/etc/passwd\" as m; .")),
            "validation: invalid --jq expression: module not found: /etc/passwd");
  EXPECT_EQ(messageOf(applyJQ(out, kListing, "include \"x\"; .")),
            "validation: invalid --jq expression: module not found: x");
  EXPECT_EQ(out.str(), "");
}

// Results are separated, not terminated, while the program runs. The first result is therefore
// written without its line feed when the error comes on the second row. An error before any result
// leaves the writer empty.
TEST(applyJQ, EvaluationErrorKeepsWhatWasWritten) {
  io::StringWriter out;
  Status st = applyJQ(out, kListing, ".items[] | if .size == 4 then error(\"boom\") else .name end");
  EXPECT_EQ(messageOf(st), "validation: --jq evaluation error: boom");
  EXPECT_EQ(out.str(), "\"a.txt\"");

  out.clear();
  EXPECT_EQ(messageOf(applyJQ(out, kListing, ".total | .x")),
            "validation: --jq evaluation error: Cannot index number with string \"x\"");
  EXPECT_EQ(out.str(), "");
}

// A string given to halt_error becomes the message as is; an object becomes compact JSON. The
// result written before it stays.
TEST(applyJQ, HaltErrorIsAnEvaluationError) {
  io::StringWriter out;
  EXPECT_EQ(messageOf(applyJQ(out, kListing, ".total, (\"stopped\" | halt_error)")),
            "validation: --jq evaluation error: stopped");
  EXPECT_EQ(out.str(), "2");
  out.clear();
  EXPECT_EQ(messageOf(applyJQ(out, kListing, "{code: 1} | halt_error")),
            "validation: --jq evaluation error: {\"code\":1}");
}

// NaN and infinities cannot be encoded. Each gives only the fixed internal message, with exit code
// 5 and no cause attached, and the earlier result "2" remains.
TEST(applyJQ, UnencodableResultIsTheFixedInternalErrorOnly) {
  for (const char* expression : {".total, nan", ".total, infinite", ".total, [-infinite]"}) {
    io::StringWriter out;
    Status st = applyJQ(out, kListing, expression);
    EXPECT_EQ(messageOf(st), "internal: failed to encode --jq result") << expression;
    EXPECT_EQ(errors::exitCode(st), 5);
    EXPECT_EQ(st ? st->cause() : nullptr, nullptr) << expression;
    EXPECT_EQ(out.str(), "2") << expression;
  }
}

// There is a single input, so a call to input finds none and fails as an evaluation error.
TEST(applyJQ, ReadingAnotherInputIsAnEvaluationError) {
  io::StringWriter out;
  EXPECT_EQ(messageOf(applyJQ(out, kListing, ".total, input")), "validation: --jq evaluation error: No more inputs");
  EXPECT_EQ(out.str(), "2");
}

// debug writes a compact ["DEBUG:", value] array to stderr and passes the value on, so 3 + 1
// reaches the writer.
TEST(applyJQ, DebugMessagesGoToStandardErrorAndTheValuePassesOn) {
  io::StringWriter out;
  testing::internal::CaptureStderr();
  Status st = applyJQ(out, kListing, ".items[0].size | debug | . + 1");
  std::string stderrText = testing::internal::GetCapturedStderr();
  ASSERT_EQ(st, nullptr);
  EXPECT_EQ(out.str(), "4\n");
  EXPECT_EQ(stderrText, "[\"DEBUG:\",3]\n");
}

// libjq cannot be interrupted, so a cancelled run stops waiting for a program that never yields.
TEST(applyJQ, CancelledRunEndsAProgramThatNeverFinishes) {
  io::StringWriter out;
  std::atomic<bool> cancelled = false;
  std::thread signal([&] { cancelled = true; });
  Status st = applyJQ(out, kListing, ".total, last(range(1e15))", [&] { return cancelled.load(); });
  signal.join();
  EXPECT_EQ(errorText(st), "context canceled");
  EXPECT_EQ(errors::exitCode(st), 5);
}

// Thirty thousand small results must all arrive in order, with none lost or repeated.
TEST(applyJQ, LongOutputArrivesWholeAndInOrder) {
  io::StringWriter out;
  ASSERT_EQ(applyJQ(out, Payload::array(), "range(0; 30000)"), nullptr);
  std::string want;
  for (int i = 0; i < 30000; ++i) want += std::to_string(i) + "\n";
  EXPECT_EQ(out.str(), want);
}

// Member names repeated across rows, and more distinct names than are shared, each read back as written;
// changing one row's names leaves the other rows' alone.
TEST(applyJQ, MemberNamesOfManyRowsAndLargeMaps) {
  // Three rows share member names, and "ids" holds 5000 distinct keys.
  Payload input = {{"rows", Payload::array()}, {"ids", Payload::object()}};
  for (int i = 0; i < 3; ++i) input["rows"].push_back({{"name", "r" + std::to_string(i)}, {"size", i}});
  for (int i = 0; i < 5000; ++i) input["ids"]["k" + std::to_string(i)] = i;
  io::StringWriter out;
  // Upcasing row 0's names through with_entries must leave row 1's "name" and "size" in lower
  // case.
  const char* program =
      "(.ids | length), .ids.k4999, .ids.k7, (.rows[0] |= with_entries(.key |= ascii_upcase) | .rows[0:2])";
  ASSERT_EQ(applyJQ(out, input, program), nullptr);
  EXPECT_EQ(out.str(),
            "5000\n4999\n7\n[\n  {\n    \"NAME\": \"r0\",\n    \"SIZE\": 0\n  },\n"
            "  {\n    \"name\": \"r1\",\n    \"size\": 1\n  }\n]\n");
}

// FailingWriter(n) lets n writes succeed and fails the next one with "disk full". With one write
// allowed, part of the long output is kept and the error is still returned.
TEST(applyJQ, WriteErrorEndsTheOutput) {
  testsupport::FailingWriter w(0);
  EXPECT_EQ(errorText(applyJQ(w, kListing, ".total")), "disk full");
  testsupport::FailingWriter afterFirstBlock(1);
  EXPECT_EQ(errorText(applyJQ(afterFirstBlock, Payload::array(), "range(0; 100000)")), "disk full");
  EXPECT_FALSE(afterFirstBlock.written.empty());
}

}  // namespace
}  // namespace lvc::output
