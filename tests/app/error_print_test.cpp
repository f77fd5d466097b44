/*
 * Checks the two error renderers: printJSON writes an "error" object with category, code and
 * message plus any optional record fields, and printHumanAt writes labelled lines whose number
 * grows with a verbosity level. Errors are built as errors::Error records, either directly or with
 * newValidation, or as plain errors, and wrapError puts a context in front of the message. Each
 * test prints into an io::StringWriter, then compares the whole text or looks for fragments in it.
 */
#include "app/report/error_print.hpp"

#include <gtest/gtest.h>

#include "errors/error.hpp"

namespace lvc::app {
namespace {

using errors::Error;
using errors::kAPI;
using errors::kAuth;
using errors::newValidation;

// The bytes are compared exactly, so the key order is category, code, message, and '<', '>' and
// '&' must stay as they are in the message.
TEST(printJSON, ValidationErrorHasCategoryCodeMessageInByteOrder) {
  io::StringWriter w;
  ASSERT_EQ(printJSON(w, newValidation("bad <flag> & value")), nullptr);
  EXPECT_EQ(w.str(),
            "{\n  \"error\": {\n    \"category\": \"validation\",\n    \"code\": 3,\n"
            "    \"message\": \"bad <flag> & value\"\n  }\n}\n");
}

// Wrapping puts "outer: " before the record's message in JSON, and rpcData that parses is printed
// as a nested, indented object rather than as a string.
TEST(printJSON, FullRecordAndWrappedMessage) {
  auto rec = std::make_shared<Error>();
  rec->category = kAPI;
  rec->message = "inner";
  rec->retryable = true;
  rec->hint = "try again";
  rec->actions = {"a1"};
  rec->rpcCode = 7;
  rec->rpcData = R"({"k":1})";
  rec->serverDiag.TraceID = "t-1";
  rec->serverDiag.ServerRetryable = true;
  rec->causeErr = plainError("root cause");
  io::StringWriter w;
  ASSERT_EQ(printJSON(w, wrapError("outer", rec)), nullptr);
  const std::string& s = w.str();
  EXPECT_NE(s.find("\"message\": \"outer: inner\""), std::string::npos);
  EXPECT_NE(s.find("\"retryable\": true"), std::string::npos);
  EXPECT_NE(s.find("\"rpc_data\": {\n      \"k\": 1\n    }"), std::string::npos);
  EXPECT_NE(s.find("\"trace_id\": \"t-1\""), std::string::npos);
  EXPECT_NE(s.find("\"cause\": \"root cause\""), std::string::npos);
  // ServerRetryable is set to true here yet must not appear, while TraceID from the same
  // serverDiag does.
  EXPECT_EQ(s.find("server_retryable"), std::string::npos);
  EXPECT_EQ(s.find("technical_detail"), std::string::npos);
}

// A false retryable is omitted, and rpcData that fails to parse is dropped while the print still
// succeeds.
TEST(printJSON, LeavesOutFalseRetryableAndUndecodableRpcData) {
  auto rec = std::make_shared<Error>();
  rec->category = kAPI;
  rec->message = "m";
  rec->rpcData = "{not json";
  io::StringWriter w;
  ASSERT_EQ(printJSON(w, rec), nullptr);
  EXPECT_EQ(w.str().find("retryable"), std::string::npos);
  EXPECT_EQ(w.str().find("rpc_data"), std::string::npos);
}

// An error carrying no Error record is reported as category internal with code 5.
TEST(printJSON, ForeignErrorIsInternal) {
  io::StringWriter w;
  ASSERT_EQ(printJSON(w, plainError("boom")), nullptr);
  EXPECT_NE(w.str().find("\"category\": \"internal\""), std::string::npos);
  EXPECT_NE(w.str().find("\"code\": 5"), std::string::npos);
}

// Each level adds lines after those of the level below: 0 gives error, hint and actions, 1 adds
// reason and cause, and 2 adds operation and RPC code. The blank action "   " is dropped, and the
// "outer" wrap does not appear.
TEST(printHumanAt, LinesByVerbosity) {
  auto rec = std::make_shared<Error>();
  rec->category = kAuth;
  rec->message = "token expired";
  rec->hint = "log in";
  rec->actions = {"lvc auth login", "   "};
  rec->reason = "expired";
  rec->operation = "GetFileList";
  rec->rpcCode = 9;
  rec->causeErr = plainError("401");
  Err wrapped = wrapError("outer", rec);

  io::StringWriter w0, w1, w2;
  ASSERT_EQ(printHumanAt(w0, wrapped, 0), nullptr);
  ASSERT_EQ(printHumanAt(w1, wrapped, 1), nullptr);
  ASSERT_EQ(printHumanAt(w2, wrapped, 2), nullptr);
  EXPECT_EQ(w0.str(), "Error: [AUTH] token expired\nHint: log in\nAction: lvc auth login\n");
  EXPECT_EQ(w1.str(), w0.str() + "Reason: expired\nCause: 401\n");
  EXPECT_EQ(w2.str(), w1.str() + "Operation: GetFileList\nRPC Code: 9\n");
}

// A null error prints nothing and succeeds, and a foreign error prints its whole wrapped text with
// no category tag.
TEST(printHumanAt, ForeignAndAbsentErrors) {
  io::StringWriter w;
  ASSERT_EQ(printHumanAt(w, nullptr, 0), nullptr);
  EXPECT_EQ(w.str(), "");
  ASSERT_EQ(printHumanAt(w, wrapError("ctx", plainError("boom")), 0), nullptr);
  EXPECT_EQ(w.str(), "Error: ctx: boom\n");
}

}  // namespace
}  // namespace lvc::app
