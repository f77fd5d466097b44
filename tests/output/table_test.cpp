/*
 * Checks the text layouts. writeTableish chooses a row table or a key/value listing from the
 * payload's shape. writeTable lays rows out in padded columns under a dash rule, and
 * writeKeyValues lists names and values. formatValue gives each cell's one-line text and
 * displayWidth its measured width. The table helper expects success and returns the rendered text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "output/output.hpp"
#include "support/test_support.hpp"

namespace lvc::output {
namespace {

using nlohmann::json;
using testsupport::FailingWriter;

std::string table(const Payload& payload) {
  io::StringWriter w;
  Status st = writeTableish(w, payload);
  EXPECT_EQ(st, nullptr) << errorText(st);
  return w.str();
}

// Columns are the union of row keys in sorted order, and missing or null cells are blank. Each
// column is as wide as its longest header or cell; "owner" sets 5. After a blank line, the
// remaining members follow in sorted order, with names padded to the longest, "total".
TEST(WriteTableish, RowListThenRemainingMembers) {
  Payload result = {{"total", 3},
                    {"items", {{{"name", "a"}, {"size", 10}}, {{"name", "bb"}, {"owner", nullptr}}, {{"size", 2.5}}}},
                    {"next", "x"}};
  EXPECT_EQ(table(result),
            "name  owner  size\n"
            "----  -----  ----\n"
            "a            10  \n"
            "bb               \n"
            "             2.5 \n"
            "\n"
            "next   x\n"
            "total  3\n");
}

TEST(WriteTableish, RowListKeysAreTriedInOrder) {
  // "data" holds an object here, so the first list found in key order ("results") gives the rows.
  EXPECT_EQ(table(Payload{{"links", {1}}, {"results", {"r"}}, {"data", {{"k", 1}}}}),
            "value\n-----\nr    \n\ndata   {\"k\":1}\nlinks  [1]\n");
  EXPECT_EQ(table(Payload{{"items", json::array()}}), "value\n-----\n");
}

TEST(WriteTableish, PrimaryObjectIsUnwrappedOnlyWhenAlone) {
  // A lone "data" or "result" object is unwrapped into key/value lines. Alongside another member,
  // or under another name, it prints as compact JSON. An empty object prints nothing.
  EXPECT_EQ(table(Payload{{"data", {{"name", "x"}, {"id", 1}}}}), "id    1\nname  x\n");
  EXPECT_EQ(table(Payload{{"result", {{"items", {1}}}}}), "items  [1]\n");
  EXPECT_EQ(table(Payload{{"data", {{"name", "x"}}}, {"ok", true}}), "data  {\"name\":\"x\"}\nok    true\n");
  EXPECT_EQ(table(Payload{{"other", {{"name", "x"}}}}), "other  {\"name\":\"x\"}\n");
  EXPECT_EQ(table(Payload::object()), "");
}

TEST(WriteTableish, ListsAndScalars) {
  // The column is 26 wide, the length of the escaped JSON of the object. A null cell is blank, but
  // a top-level null prints "null", and a single scalar prints bare.
  EXPECT_EQ(table(Payload{1, 22.5, 3}), "value\n-----\n1    \n22.5 \n3    \n");
  EXPECT_EQ(table(Payload::array()), "value\n-----\n");
  // One non-object element makes the whole list a value column; objects are compact, HTML-escaped JSON.
  EXPECT_EQ(table(Payload{{{"a", "<&>"}}, "t", nullptr}),
            "value                     \n"
            "--------------------------\n"
            "{\"a\":\"\\u003c\\u0026\\u003e\"}\n"
            "t                         \n"
            "                          \n");
  EXPECT_EQ(table(Payload(42)), "42\n");
  EXPECT_EQ(table(Payload()), "null\n");
  EXPECT_EQ(table(Payload(false)), "false\n");
}

TEST(WriteTableish, LargeIntegersStayExact) {
  // The id is one above 2^53, so a round trip through double would change it; the output must
  // match exactly.
  EXPECT_EQ(table(Payload{{"id", 9007199254740993}}), "id  9007199254740993\n");
}

TEST(WriteTable, CutsWideCellsToSixtyColumns) {
  // A 70-character cell is cut to 59 characters plus an ellipsis, 60 in all. The header and rule
  // are padded to that same capped width.
  std::string cell(70, 'x');
  io::StringWriter w;
  ASSERT_EQ(writeTable(w, Rows{{"c"}, {{cell}}}), nullptr);
  std::string cut = std::string(59, 'x') + "…";
  EXPECT_EQ(w.str(), "c" + std::string(59, ' ') + "\n" + std::string(60, '-') + "\n" + cut + "\n");
}

TEST(WriteTable, WidthCountsWideCharactersTwiceButPaddingCountsCharacters) {
  io::StringWriter w;
  // "中文" measures 4, the same as "name". Padding counts characters, so it gets two pad spaces plus
  // the two-space gap. Cells beyond the header count are dropped, and a row ending early stops
  // after its last cell.
  ASSERT_EQ(writeTable(w, Rows{{"name", "n"}, {{"中文", "1"}, {"ab", "2", "extra"}, {"c"}}}), nullptr);
  EXPECT_EQ(w.str(),
            "name  n\n"
            "----  -\n"
            "中文    1\n"
            "ab    2\n"
            "c   \n");
  // 40 wide characters measure 80, above the cap, but 40 characters fit in 60: nothing is cut.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "中";
  w.clear();
  ASSERT_EQ(writeTable(w, Rows{{"v"}, {{wide}}}), nullptr);
  EXPECT_EQ(w.str(),
            "v" + std::string(59, ' ') + "\n" + std::string(60, '-') + "\n" + wide + std::string(20, ' ') + "\n");
}

TEST(WriteTable, SanitisesColumnNames) {
  // The escape sequence is removed before the width is taken, so the rule has four dashes.
  io::StringWriter w;
  ASSERT_EQ(writeTable(w, Rows{{"\x1b[31mname"}, {}}), nullptr);
  EXPECT_EQ(w.str(), "name\n----\n");
}

TEST(WriteTable, StopsAtTheFirstWriteError) {
  // Header, rule and each row are separate writes. With ok writes allowed, calls equal ok + 1, so
  // nothing is written after the first error.
  for (int ok = 0; ok < 3; ++ok) {
    FailingWriter w(ok);
    EXPECT_EQ(errorText(writeTable(w, Rows{{"v"}, {{"1"}, {"2"}}})), "disk full");
    EXPECT_EQ(w.calls, ok + 1);
  }
}

// Names longer than 24 are printed whole, while shorter names are padded only up to 24. "short"
// gets 19 spaces, then the two-space gap. Values lose escape sequences, null is blank, an empty
// array is "[]", and lines are sorted. With one write allowed, the second line fails and the third
// is never tried.
TEST(WriteKeyValues, PadsNamesToAtMostTwentyFour) {
  std::string longName(30, 'n');
  io::StringWriter w;
  ASSERT_EQ(writeKeyValues(w, json{{longName, 1}, {"short", "\x1b[1mv\x1b[0m"}}), nullptr);
  EXPECT_EQ(w.str(), longName + "  1\nshort" + std::string(19, ' ') + "  v\n");
  w.clear();
  ASSERT_EQ(writeKeyValues(w, json{{"b", json::array()}, {"aa", nullptr}}), nullptr);
  EXPECT_EQ(w.str(), "aa  \nb   []\n");
  FailingWriter failing(1);
  EXPECT_EQ(errorText(writeKeyValues(failing, json{{"a", 1}, {"b", 2}, {"c", 3}})), "disk full");
  EXPECT_EQ(failing.calls, 2);
}

// Strings drop control characters, and 1.0 prints as 1. Objects are compact, with sorted keys and
// escaped HTML and control characters. A bare NaN prints "NaN", but an infinity inside an object
// becomes null.
TEST(FormatValue, OneLineTextOfAnyValue) {
  struct Case {
    json in;
    const char* out;
  } cases[] = {
      {nullptr, ""},
      {"a\x1b[1mb\r", "ab"},
      {true, "true"},
      {1.0, "1"},
      {0.1, "0.1"},
      {-7, "-7"},
      {json{{"b", 1}, {"a", {1, "<\x1b>"}}}, R"({"a":[1,"\u003c\u001b\u003e"],"b":1})"},
      {json::array(), "[]"},
      {std::nan(""), "NaN"},
      {json{{"x", -INFINITY}}, R"({"x":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatValue(c.in), c.out) << c.out;
}

// U+2E80 through U+9FFF count twice and U+A000 once. In the malformed sequence each byte counts
// one, giving 3. "é" and the emoji count one each, and each of the two invalid bytes counts one.
TEST(DisplayWidth, CountsCjkCharactersTwice) {
  struct Case {
    const char* in;
    int width;
  } cases[] = {{"", 0},
               {"abc", 3},
               {"中文", 4},
               {"\xe2\xba\x80", 2} /* U+2E80 */,
               {"\xe9\xbf\xbf", 2} /* U+9FFF */,
               {"\xea\x80\x80", 1} /* U+A000 */,
               {"\xe2\xba\x7f", 3} /* malformed */,
               {"é😀", 2},
               {"\xff\xfe", 2}};
  for (const auto& c : cases) EXPECT_EQ(displayWidth(c.in), c.width) << c.in;
}

}  // namespace
}  // namespace lvc::output
