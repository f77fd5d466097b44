/*
 * Checks format handling and the JSON, raw and text writers. normalizeFormat cleans a format name,
 * and write dispatches to the writer for it. Each writer's escaping, member order, encoding
 * failures and write failures are pinned. render expects success and returns the text;
 * expectInternal requires an internal-category errors::Error with the given message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "errors/error.hpp"
#include "output/output.hpp"
#include "support/test_support.hpp"

namespace lvc::output {
namespace {

using nlohmann::json;
using testsupport::FailingWriter;

std::string render(const std::string& format, const Payload& payload) {
  io::StringWriter w;
  Status st = write(w, format, payload);
  EXPECT_EQ(st, nullptr) << errorText(st);
  return w.str();
}

void expectInternal(const Status& st, const std::string& message) {
  const auto* e = findError<errors::Error>(st);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->category, errors::kInternal);
  EXPECT_EQ(e->message, message);
}

// Names are trimmed and lower-cased. Unknown names, blanks and names with inner spaces fall back
// to the given default.
TEST(NormalizeFormat, TrimsAndLowersAndFallsBackToTheDefault) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"TABLE", "table"}, {" table ", "table"}, {"\tRaw\n", "raw"}, {"json", "json"},
               {"yaml", "json"},   {"", "json"},         {"   ", "json"},    {"ta ble", "json"}};
  for (const auto& c : cases) EXPECT_EQ(normalizeFormat(c.in, "json"), c.out) << c.in;
}

TEST(Write, DispatchesOnTheFormatAndFallsBackToJson) {
  Payload payload = {{"a", "<b>"}};
  // Pretty JSON leaves "<b>" unescaped, and yaml falls back to json. raw is compact on one line,
  // and table lists the single member as key and value.
  EXPECT_EQ(render("json", payload), "{\n  \"a\": \"<b>\"\n}\n");
  EXPECT_EQ(render("yaml", payload), render("json", payload));
  EXPECT_EQ(render("raw", payload), "{\"a\":\"<b>\"}\n");
  EXPECT_EQ(render("table", payload), "a  <b>\n");
}

TEST(writeJSON, KeepsDeclaredOrderAndHtmlCharacters) {
  Payload record;
  record["zeta"] = "a & b";
  record["alpha"] = json{{"y", 1}, {"x", 2}};
  record["list"] = json::array();
  // Top-level members keep the order they were set in, zeta, alpha, then list. The nested object
  // prints x before y, and "&" is left as is.
  EXPECT_EQ(render("json", record),
            "{\n  \"zeta\": \"a & b\",\n  \"alpha\": {\n    \"x\": 2,\n    \"y\": 1\n  },\n  \"list\": []\n}\n");
}

// The variant for what is printed outside the printer: <, > and & escaped, in keys as in values.
TEST(writeHTMLEscapedJSON, EscapesHtmlCharactersInKeysAndValues) {
  const Payload doc = Payload(json{{"<k>", "a & b"}, {"url", "https://h/x?a=1&b=<2>"}, {"n", 3}});
  io::StringWriter w;
  ASSERT_EQ(writeHTMLEscapedJSON(w, doc), nullptr);
  EXPECT_EQ(w.str(),
            "{\n  \"\\u003ck\\u003e\": \"a \\u0026 b\",\n  \"n\": 3,\n"
            "  \"url\": \"https://h/x?a=1\\u0026b=\\u003c2\\u003e\"\n}\n");
  FailingWriter failing(0);
  EXPECT_EQ(errorText(writeHTMLEscapedJSON(failing, Payload{1})), "disk full");
}

TEST(Output, ColourSequenceIsStrippedFromTextButEscapedInJson) {
  Payload text = "\x1b[31mred\x1b[0m alert";
  EXPECT_EQ(render("raw", text), "red alert\n");
  EXPECT_EQ(render("table", text), "red alert\n");
  EXPECT_EQ(render("json", text), "\"\\u001b[31mred\\u001b[0m alert\"\n");
}

TEST(WriteRaw, MapIsOneCompactLineInByteOrder) {
  json map = {{"b", 1}, {"a", {{"d", "\x1b[2J<x>"}, {"c", nullptr}}}};
  // Keys are sorted at every level, and control characters are escaped but "<" is not.
  EXPECT_EQ(render("raw", Payload(map)), "{\"a\":{\"c\":null,\"d\":\"\\u001b[2J<x>\"},\"b\":1}\n");
  EXPECT_EQ(render("raw", Payload(42)), "42\n");
  EXPECT_EQ(render("raw", Payload()), "null\n");
}

TEST(WriteRaw, ReportsTheTextWriteButNotTheFinalLineFeed) {
  FailingWriter none(0);
  // Both the list path and the string path return the first write's error. With one write allowed,
  // the body succeeds and the failed final line feed is ignored, so the result is success after
  // two calls.
  EXPECT_EQ(errorText(writeRaw(none, Payload{1, 2})), "disk full");
  EXPECT_EQ(errorText(writeRaw(none, Payload("text"))), "disk full");
  FailingWriter one(1);
  EXPECT_EQ(writeRaw(one, Payload{1, 2}), nullptr);
  EXPECT_EQ(one.written, "[1,2]");
  EXPECT_EQ(one.calls, 2);
}

TEST(Output, EncodingFailuresAreInternalErrors) {
  // NaN fails encoding before anything is written, and each writer has its own message. A write
  // error passes through with its text unchanged.
  Payload bad = {{"ratio", std::nan("")}};
  io::StringWriter w;
  expectInternal(writeJSON(w, bad), "failed to encode command output as JSON");
  expectInternal(writeRaw(w, bad), "failed to encode raw command output");
  expectInternal(writeTableish(w, bad), "failed to normalize command output");
  EXPECT_EQ(w.str(), "");
  FailingWriter failing(0);
  EXPECT_EQ(errorText(writeJSON(failing, Payload{1})), "disk full");
}

TEST(NormalizePayload, MakesGenericValuesWithSortedMembers) {
  // Members come back sorted. An invalid UTF-8 byte inside a member becomes the replacement
  // character, but a top-level string keeps its raw byte. A null payload gives null.
  Payload record;
  record["b"] = 1;
  record["a"] = "\xff";
  auto value = normalizePayload(record);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->dump(), R"({"a":"�","b":1})");
  EXPECT_TRUE(normalizePayload(Payload())->is_null());
  EXPECT_EQ(normalizePayload(Payload("\xff"))->get<std::string>(), "\xff");
}

}  // namespace
}  // namespace lvc::output
