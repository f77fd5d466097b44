/*
 * Checks field selection and where it sits in printing. Printer uses a jq expression ahead of
 * fields and format; without one, it narrows rows by the field names and then renders in the
 * format. selectFields is run over a table of payload shapes. findDataList is checked on where a
 * row list may sit, and toGeneric on turning a payload back into a plain JSON value, with a
 * fallback when encoding fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "output/output.hpp"

namespace lvc::output {
namespace {

// The jq result is printed as indented JSON with members sorted by name. The table format and the
// "id" field list have no effect on it.
TEST(Printer, JQWinsOverTableFormatAndFields) {
  io::StringWriter out;
  const Printer printer{.out = &out, .format = "table", .fields = "id", .jq = " .items[0] "};
  Payload payload = {{"items", {{{"name", "a"}, {"id", 1}}}}};
  ASSERT_EQ(printer.print(payload), nullptr);
  EXPECT_EQ(out.str(), "{\n  \"id\": 1,\n  \"name\": \"a\"\n}\n");
}

// The field " Name " still matches "name", so case and surrounding spaces are ignored. The table
// prints the narrowed row list, then a blank line, then the remaining member "total" as a
// key/value line. The cell "a" is padded to the width of the header "name", which is 4.
TEST(Printer, FieldsThenTheFormat) {
  io::StringWriter out;
  const Printer printer{.out = &out, .format = "table", .fields = " Name "};
  Payload payload = {{"items", {{{"name", "a"}, {"id", 1}}}}, {"total", 1}};
  ASSERT_EQ(printer.print(payload), nullptr);
  EXPECT_EQ(out.str(), "name\n----\na   \n\ntotal  1\n");
}

struct SelectCase {
  const char* name;
  const char* payload;
  std::vector<std::string> fields;
  const char* want;
};

class SelectFieldsTest : public testing::TestWithParam<SelectCase> {};

// The result and the expectation are both dumped to text, so the check is on the serialised form.
TEST_P(SelectFieldsTest, Filters) {
  const auto& c = GetParam();
  Payload got = selectFields(Payload::parse(c.payload), c.fields);
  EXPECT_EQ(got.dump(), Payload::parse(c.want).dump());
}

// Rows that match ignoring case keep their own spelling, such as "ID". Members outside the row
// list, like "meta", keep "size". A list of scalars is not a row list, so the top object itself is
// narrowed. Rows with no match become empty objects rather than being dropped. Non-object elements
// of a top-level list pass through.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectFieldsTest,
    testing::Values(
        SelectCase{"RowsUnderItemsKeepOtherMembers",
                   R"({"total":2,"items":[{"Name":"a","ID":1,"size":3},{"name":"b","id":2}],"meta":{"size":9}})",
                   {"name", " ID"},
                   R"({"items":[{"ID":1,"Name":"a"},{"id":2,"name":"b"}],"meta":{"size":9},"total":2})"},
        SelectCase{"InnerListUnderData",
                   R"({"data":{"items":[{"name":"a","size":1}],"total":1},"code":0})", {"name"},
                   R"({"code":0,"data":{"items":[{"name":"a"}],"total":1}})"},
        SelectCase{"FirstRowKeyWins", R"({"results":[{"a":1,"b":2}],"items":[{"a":1,"b":2}]})", {"a"},
                   R"({"items":[{"a":1}],"results":[{"a":1,"b":2}]})"},
        SelectCase{"ListOfScalarsIsNoRowList", R"({"items":[1,2],"name":"x","size":3})", {"name", "items"},
                   R"({"items":[1,2],"name":"x"})"},
        SelectCase{"SingleObject", R"({"size":1,"name":"x","id":7})", {"name", "id"}, R"({"id":7,"name":"x"})"},
        SelectCase{"NoMatchGivesEmptyObjects", R"({"items":[{"a":1},{"b":2}]})", {"zzz"},
                   R"({"items":[{},{}]})"},
        SelectCase{"ListPayloadKeepsNonObjects", R"([{"a":1,"b":2},3,"x"])", {"b"}, R"([{"b":2},3,"x"])"},
        SelectCase{"ScalarUnchanged", R"("text")", {"a"}, R"("text")"},
        SelectCase{"NoNamesUnchanged", R"({"b":1,"a":2})", {}, R"({"b":1,"a":2})"}),
    [](const auto& info) { return info.param.name; });

// Names come as one comma-separated string. The kept members print in byte order of their names
// ("alpha" before "zeta"), not in insertion or list order.
TEST(selectFields, SingleObjectPrintsInByteOrderOfNames) {
  Payload record;
  record["zeta"] = 1;
  record["alpha"] = 2;
  record["mid"] = 3;
  io::StringWriter out;
  ASSERT_EQ(writeFiltered(out, "json", record, "zeta,alpha", ""), nullptr);
  EXPECT_EQ(out.str(), "{\n  \"alpha\": 2,\n  \"zeta\": 1\n}\n");
}

// At the top, "links" holds objects and is chosen, while the empty "list" is not; outerKey is
// empty for a top-level hit. Nested, the rows under "response" are chosen over those under "data".
// The last payload has an empty list, a list of strings and a list under "other", and yields no
// location.
TEST(FindDataList, LocatesRowsAtTheTopOrUnderAnOuterObject) {
  auto top = nlohmann::json::parse(R"({"links":[{"a":1}],"list":[]})");
  auto loc = findDataList(top);
  ASSERT_TRUE(loc);
  EXPECT_EQ(loc->outerKey, "");
  EXPECT_EQ(loc->innerKey, "links");
  EXPECT_EQ(loc->list, &top["links"]);

  auto nested = nlohmann::json::parse(R"({"data":{"logs":[{"a":1}]},"response":{"items":[{"b":1}]}})");
  loc = findDataList(nested);
  ASSERT_TRUE(loc);
  EXPECT_EQ(loc->outerKey, "response");
  EXPECT_EQ(loc->innerKey, "items");

  EXPECT_FALSE(findDataList(nlohmann::json::parse(R"({"items":[],"result":{"items":["x"]},"other":{"items":[{}]}})")));
}

// Members come back sorted, and 1.0 dumps as 1. A null payload gives null. NaN cannot be encoded,
// so the payload value itself is returned and the NaN survives.
TEST(ToGeneric, EncodesAndDecodesOrFallsBackToTheValue) {
  Payload record;
  record["b"] = 1.0;
  record["a"] = "x";
  EXPECT_EQ(toGeneric(record).dump(), R"({"a":"x","b":1})");
  EXPECT_TRUE(toGeneric(Payload()).is_null());
  Payload bad = {{"n", std::nan("")}};
  EXPECT_TRUE(std::isnan(toGeneric(bad)["n"].get<double>()));
}

}  // namespace
}  // namespace lvc::output
