// The agent's execution file, in its current and older forms.
#include <gtest/gtest.h>

#include "recovery/execution_file.hpp"
#include "recovery/records_json.hpp"

namespace lvc::recovery {
namespace {

TEST(ExecutionFile, CurrentAndOlderForms) {
  struct Case {
    const char* file;
    const char* recorded;
  };
  // Older forms are upgraded. A numeric attempts count with an actions list yields that many
  // attempt records, each summarised by the joined actions and tagged with the legacy source. A
  // single action, attempt, result and error become one attempt with trimmed text, plus matching
  // top-level fields. When an attempts list is present, error_summary is kept over error. An
  // upper-case ATTEMPT of 1 still gives one attempt with a generic summary, and zero or negative
  // counts yield an empty object.
  const Case cases[] = {
      {R"({"actions":["a","b"],"attempts":2})",
       R"({"actions":["a","b"],"attempts":[{"command_summary":"a, b","source":"legacy_execution_file"},)"
       R"({"command_summary":"a, b","source":"legacy_execution_file"}]})"},
      {R"({"action":" retry ","attempts":null,"attempt":1,"result":" ok ","error":" e "})",
       R"({"actions":["retry"],"attempts":[{"command_summary":"retry","result":"ok","error_summary":"e",)"
       R"("source":"legacy_execution_file"}],"result":"ok","error_summary":"e"})"},
      {R"({"attempts":[{"command_summary":"lvc file ls","result":"ok"}],"error_summary":"x","error":"y"})",
       R"({"attempts":[{"command_summary":"lvc file ls","result":"ok"}],"error_summary":"x"})"},
      {R"({"ATTEMPT":1})", R"({"attempts":[{"command_summary":"legacy execution attempt","source":"legacy_execution_file"}]})"},
      {R"({"attempts":0,"attempt":-1})", "{}"},
  };
  // Each file must decode, and re-encoding it compactly must give exactly the recorded text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto execution = decodeRecoveryExecution(c.file);
    ASSERT_TRUE(execution.has_value()) << errorText(execution.error());
    EXPECT_EQ(encodeCompact(*execution), c.recorded);
  }
}

// Wrong value types, an unterminated document and an attempts count of 100000000 all fail with the
// same prefixed parse error, so a huge count is refused rather than expanded.
TEST(ExecutionFile, MalformedFilesFail) {
  for (const char* file : {R"({"attempts":"2"})", R"({"attempts":1.5})", R"({"attempts":[1]})", "[", R"({"actions":"a"})",
                           R"({"attempts":100000000})"}) {
    SCOPED_TRACE(file);
    auto execution = decodeRecoveryExecution(file);
    ASSERT_FALSE(execution.has_value());
    EXPECT_TRUE(errorText(execution.error()).starts_with("解析恢复执行详情失败: ")) << errorText(execution.error());
  }
}

}  // namespace
}  // namespace lvc::recovery
