#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "velora/api/enterprise_operations.hpp"
#include "velora/api/operation.hpp"
#include "velora/api/personal_operations.hpp"

namespace lvc::velora {
namespace {

bool holdsList(json::FieldKind kind) {
  return kind == json::FieldKind::RecordList || kind == json::FieldKind::TextList || kind == json::FieldKind::AnyList;
}

// Every operation whose record carries lists decodes an answer with each list empty, null or missing,
// and the result encodes again: an odd but valid answer is never an error or a crash.
TEST(OddAnswers, EveryRecordListMayBeEmptyNullOrMissing) {
  int checked = 0;
  for (const auto* catalogue : {&personalOperations(), &enterpriseOperations(), &libraryFileOperations()}) {
    for (const Operation& op : *catalogue) {
      if (op.record == nullptr || op.shape != Shape::Record) continue;
      for (const json::FieldSpec& field : op.record->fields) {
        if (!holdsList(field.kind)) continue;
        for (const nlohmann::json& answer : {nlohmann::json{{field.key, nlohmann::json::array()}},
                                             nlohmann::json{{field.key, nullptr}}, nlohmann::json::object()}) {
          auto decoded = interpretBody(op, answer.dump());
          ASSERT_TRUE(decoded.has_value()) << op.name << " " << answer.dump() << ": " << errorText(decoded.error());
          EXPECT_NO_THROW((void)decoded->dump()) << op.name;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 30);  // the catalogues hold many list records; none was skipped by mistake
}

TEST(OddAnswers, AnswersThatAreListsMayBeEmptyOrNull) {
  for (const auto* catalogue : {&personalOperations(), &enterpriseOperations(), &libraryFileOperations()}) {
    for (const Operation& op : *catalogue) {
      if (op.shape != Shape::RecordList && op.shape != Shape::RecordMap) continue;
      for (const char* answer : {"[]", "{}", "null"}) {
        if (std::string(answer) == (op.shape == Shape::RecordList ? "{}" : "[]")) continue;
        auto decoded = interpretBody(op, answer);
        ASSERT_TRUE(decoded.has_value()) << op.name << " " << answer << ": " << errorText(decoded.error());
      }
    }
  }
}

}  // namespace
}  // namespace lvc::velora
