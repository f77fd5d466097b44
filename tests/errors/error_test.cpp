#include "errors/error.hpp"

#include <gtest/gtest.h>

namespace lvc::errors {
namespace {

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
  const Case cases[] = {
      {"none", nullptr, 0},
      {"api", NewAPI("x"), 1},
      {"auth", NewAuth("x"), 2},
      {"validation", NewValidation("x"), 3},
      {"discovery", newError(kDiscovery, "x"), 4},
      {"internal", NewInternal("x"), 5},
      {"unknown category", newError("odd", "x"), 5},
      {"plain", plainError("x"), 5},
      {"own exit code", own, 42},
      {"record wins over own code", wrapError("ctx", NewAPI("x", {WithCause(own)})), 1},
      {"outer record first", NewAuth("outer", {WithCause(NewValidation("inner"))}), 2},
      {"record found behind wrapping", wrapError("ctx", NewValidation("x")), 3},
  };
  for (const auto& c : cases) EXPECT_EQ(ExitCode(c.err), c.want) << c.name;
}

TEST(NewError, OptionsApplyInOrderAndRecordTextIsMessageAlone) {
  Err cause = plainError("socket closed");
  Err e = NewAPI("request failed", {WithRetryable(true), WithReason("net"), nullptr, WithCause(cause)});
  const auto* rec = findError<Error>(e);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->category, "api");
  EXPECT_TRUE(rec->retryable);
  EXPECT_EQ(rec->reason, "net");
  EXPECT_EQ(e->text(), "request failed");
  EXPECT_EQ(e->cause(), cause);
}

TEST(PrintJSON, ValidationErrorHasCategoryCodeMessageInByteOrder) {
  io::StringWriter w;
  ASSERT_EQ(PrintJSON(w, NewValidation("bad <flag> & value")), nullptr);
  EXPECT_EQ(w.str(),
            "{\n  \"error\": {\n    \"category\": \"validation\",\n    \"code\": 3,\n"
            "    \"message\": \"bad <flag> & value\"\n  }\n}\n");
}

TEST(PrintJSON, FullRecordAndWrappedMessage) {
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
  ASSERT_EQ(PrintJSON(w, wrapError("outer", rec)), nullptr);
  const std::string& s = w.str();
  EXPECT_NE(s.find("\"message\": \"outer: inner\""), std::string::npos);
  EXPECT_NE(s.find("\"retryable\": true"), std::string::npos);
  EXPECT_NE(s.find("\"rpc_data\": {\n      \"k\": 1\n    }"), std::string::npos);
  EXPECT_NE(s.find("\"trace_id\": \"t-1\""), std::string::npos);
  EXPECT_NE(s.find("\"cause\": \"root cause\""), std::string::npos);
  EXPECT_EQ(s.find("server_retryable"), std::string::npos);
  EXPECT_EQ(s.find("technical_detail"), std::string::npos);
}

TEST(PrintJSON, LeavesOutFalseRetryableAndUndecodableRpcData) {
  auto rec = std::make_shared<Error>();
  rec->category = kAPI;
  rec->message = "m";
  rec->rpcData = "{not json";
  io::StringWriter w;
  ASSERT_EQ(PrintJSON(w, rec), nullptr);
  EXPECT_EQ(w.str().find("retryable"), std::string::npos);
  EXPECT_EQ(w.str().find("rpc_data"), std::string::npos);
}

TEST(PrintJSON, ForeignErrorIsInternal) {
  io::StringWriter w;
  ASSERT_EQ(PrintJSON(w, plainError("boom")), nullptr);
  EXPECT_NE(w.str().find("\"category\": \"internal\""), std::string::npos);
  EXPECT_NE(w.str().find("\"code\": 5"), std::string::npos);
}

TEST(PrintHumanAt, LinesByVerbosity) {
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
  ASSERT_EQ(PrintHumanAt(w0, wrapped, 0), nullptr);
  ASSERT_EQ(PrintHumanAt(w1, wrapped, 1), nullptr);
  ASSERT_EQ(PrintHumanAt(w2, wrapped, 2), nullptr);
  EXPECT_EQ(w0.str(), "Error: [AUTH] token expired\nHint: log in\nAction: lvc auth login\n");
  EXPECT_EQ(w1.str(), w0.str() + "Reason: expired\nCause: 401\n");
  EXPECT_EQ(w2.str(), w1.str() + "Operation: GetFileList\nRPC Code: 9\n");
}

TEST(PrintHumanAt, ForeignAndAbsentErrors) {
  io::StringWriter w;
  ASSERT_EQ(PrintHumanAt(w, nullptr, 0), nullptr);
  EXPECT_EQ(w.str(), "");
  ASSERT_EQ(PrintHumanAt(w, wrapError("ctx", plainError("boom")), 0), nullptr);
  EXPECT_EQ(w.str(), "Error: ctx: boom\n");
}

TEST(SafePath, AcceptsPlainPathsAndRejectsDangerousOnes) {
  struct Case {
    std::string path;
    const char* want;  // null: accepted
  };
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
    Status s = SafePath(c.path);
    if (c.want == nullptr) {
      EXPECT_EQ(s, nullptr) << c.path;
    } else {
      ASSERT_NE(s, nullptr) << c.path;
      EXPECT_EQ(s->text(), c.want) << c.path;
    }
  }
}

}  // namespace
}  // namespace lvc::errors
