/*
 * Table-driven checks of how parameter values that arrive as text are coerced against a
 * JSON-schema-like property map. normaliseValue returns a replacement only when the value really
 * changes, and nothing when it should stay as typed. The typed and withEnum helpers build property
 * maps, and typeName plus valueText reduce a result to a type tag and text that can be compared.
 * The handler tests run ParamValueHandler over a Context whose Schema holds a properties object,
 * then check both the rewritten Params and the Correction records it appends.
 */
#include <gtest/gtest.h>

#include "pipeline/handlers/handlers.hpp"

namespace lvc::pipeline::handlers {
namespace {

// Builds a property map with a type, adding a format entry only when format is non-empty, so an
// empty format leaves the key absent rather than storing an empty string.
ValueMap typed(std::string type, std::string format = "") {
  ValueMap p{{"type", Value(std::move(type))}};
  if (!format.empty()) p["format"] = Value(std::move(format));
  return p;
}

// Adds an enum list to a typed property. The type defaults to string, so a case tests the enum
// path alone unless it overrides the type, as the boolean cases do.
ValueMap withEnum(std::vector<Value> entries, std::string type = "string") {
  ValueMap p = typed(std::move(type));
  p["enum"] = Value(std::move(entries));
  return p;
}

// The expected result as its type and text form; "" type means unchanged.
struct ValueCase {
  std::string label;
  ValueMap property;
  Value in;
  // When wantType is empty, wantText is never read.
  std::string wantType;
  std::string wantText;
};

// Compares the held alternative's typeid against the four scalar types. Anything else, such as a
// nested map, becomes other, so a wrong result type shows as a plain mismatch rather than a bad
// cast.
std::string typeName(const Value& v) {
  if (v.type() == typeid(std::string)) return "text";
  if (v.type() == typeid(bool)) return "bool";
  if (v.type() == typeid(std::int64_t)) return "int";
  if (v.type() == typeid(double)) return "double";
  return "other";
}

TEST(NormaliseValue, Table) {
  using S = std::string;
  // Text already in canonical form yields nothing: plain 1234 for an integer or 1234.5 for a
  // number stays text, because only grouping (commas, underscores, padding) counts as a change.
  // Enum matching ignores case and surrounding spaces and returns the entry's own spelling. It
  // wins over the type, an empty enum falls through to the type rules, and a value matching two
  // entries that differ only in case, such as a and A, gives nothing.
  const ValueCase cases[] = {
      {"YES is true", typed("boolean"), Value(S("YES")), "bool", "true"},
      {"padded off is false", typed("boolean"), Value(S(" off ")), "bool", "false"},
      {"1 is true", typed("boolean"), Value(S("1")), "bool", "true"},
      {"unknown word stays", typed("boolean"), Value(S("maybe")), "", ""},
      {"non-text stays", typed("boolean"), Value(std::int64_t{1}), "", ""},
      {"grouped integer", typed("integer"), Value(S("1,234")), "int", "1234"},
      {"underscores and sign", typed("integer"), Value(S("-1_000_000")), "int", "-1000000"},
      {"padding counts as grouping", typed("integer"), Value(S(" 42 ")), "int", "42"},
      {"plain digits stay text", typed("integer"), Value(S("1234")), "", ""},
      {"not a number", typed("integer"), Value(S("1,2x")), "", ""},
      {"decimal is no integer", typed("integer"), Value(S("1,234.5")), "", ""},
      {"integer overflow", typed("integer"), Value(S("9,999,999,999,999,999,999")), "", ""},
      {"grouped number", typed("number"), Value(S("1,234.5")), "double", "1234.5"},
      {"plain number stays text", typed("number"), Value(S("1234.5")), "", ""},
      {"enum case", withEnum({Value(S("Table")), Value(S("json"))}), Value(S(" TABLE")), "text", "Table"},
      {"enum exact stays", withEnum({Value(S("Table")), Value(S("json"))}), Value(S("Table")), "", ""},
      {"enum no match", withEnum({Value(S("Table")), Value(S("json"))}), Value(S("xml")), "", ""},
      {"enum entries differing only in case", withEnum({Value(S("a")), Value(S("A"))}), Value(S("a")), "", ""},
      {"enum non-text entries ignored", withEnum({Value(std::int64_t{1}), Value(S("On"))}), Value(S("ON")), "text",
       "On"},
      {"enum Unicode case", withEnum({Value(S("Été"))}), Value(S("ÉTÉ")), "text", "Été"},
      {"enum wins over type", withEnum({Value(S("yes")), Value(S("no"))}, "boolean"), Value(S("YES")), "text",
       "yes"},
      {"empty enum falls to type", withEnum({}, "boolean"), Value(S("no")), "bool", "false"},
      {"date format", typed("string", "date"), Value(S("Mar 5, 2024")), "text", "2024-03-05"},
      {"datetime format", typed("string", "datetime"), Value(S("2024-03-05")), "text", "2024-03-05T00:00:00Z"},
      {"date format needs string type", typed("integer", "date"), Value(S("Mar 5, 2024")), "", ""},
      {"plain string", typed("string"), Value(S("YES")), "", ""},
      {"no type", ValueMap{}, Value(S("1,234")), "", ""},
  };
  // Each case expects either no value, or a value whose type tag and text both match.
  for (const auto& c : cases) {
    std::optional<Value> got = normaliseValue(c.in, c.property);
    if (c.wantType.empty()) {
      // The streamed message is evaluated only when the check fails, which is exactly when got
      // holds a value, so the dereference never touches an empty optional.
      EXPECT_FALSE(got.has_value()) << c.label << ": got " << valueText(*got);
      continue;
    }
    // ASSERT returns from the whole test, so a missing value stops the loop and later cases go
    // unchecked.
    ASSERT_TRUE(got.has_value()) << c.label;
    EXPECT_EQ(typeName(*got), c.wantType) << c.label;
    EXPECT_EQ(valueText(*got), c.wantText) << c.label;
  }
}

// Surrounding whitespace is trimmed and commas and underscores are removed anywhere. An inner
// space is kept, so 1 000 comes back unchanged, and input made only of separators becomes empty.
TEST(StripNumberGrouping, TrimsAndDropsSeparators) {
  EXPECT_EQ(stripNumberGrouping("  1,234_567.8\t"), "1234567.8");
  EXPECT_EQ(stripNumberGrouping("1 000"), "1 000");
  EXPECT_EQ(stripNumberGrouping(",_,"), "");
}

// A non-empty enum gives enum ahead of any type. Integer and number both give number, even with a
// date format. A date or date-time format gives date when the type is string or empty. Anything
// else, including an empty enum, gives value.
TEST(ClassifyCorrection, Table) {
  ValueMap dateInteger = typed("integer", "date");
  const std::pair<ValueMap, std::string> cases[] = {
      {withEnum({Value(std::string("a"))}, "boolean"), "enum"},
      {typed("boolean"), "boolean"},
      {typed("integer"), "number"},
      {dateInteger, "number"},
      {typed("number"), "number"},
      {typed("string", "date-time"), "date"},
      {typed("", "date"), "date"},
      {typed("string"), "value"},
      {withEnum({}), "value"},
  };
  for (const auto& [property, want] : cases) EXPECT_EQ(classifyCorrection(property), want) << want;
}

// Whole doubles print without a decimal point. Exponent form starts at 1234567 and below 0.0001.
// 0.1 + 0.2 shows all seventeen significant digits, so the text keeps the exact double.
TEST(ValueText, DefaultForms) {
  const std::pair<Value, std::string> cases[] = {
      {Value(std::string("x y")), "x y"},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(std::int64_t{-5}), "-5"},
      {Value(1234.0), "1234"},
      {Value(0.5), "0.5"},
      {Value(123456.0), "123456"},
      {Value(1234567.0), "1.234567e+06"},
      {Value(0.0001), "0.0001"},
      {Value(0.00001), "1e-05"},
      {Value(0.1 + 0.2), "0.30000000000000004"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(valueText(v), want);
}

// Each property covers one coercion kind. broken's schema is a string rather than an object, so
// the handler must skip it without failing.
Context contextWith(ValueMap params) {
  Context ctx;
  ctx.Params = std::move(params);
  ValueMap props{{"count", Value(typed("integer"))},
                 {"enabled", Value(typed("boolean"))},
                 {"mode", Value(withEnum({Value(std::string("Table")), Value(std::string("json"))}))},
                 {"size", Value(typed("number"))},
                 {"when", Value(typed("string", "date"))},
                 {"broken", Value(std::string("not an object"))}};
  ctx.Schema["properties"] = Value(std::move(props));
  return ctx;
}

TEST(ParamValueHandler, RewritesParamsAndRecordsCorrections) {
  using S = std::string;
  // unknown has no schema entry and broken has an unusable one, so both must pass through
  // untouched. when is already in date form, so it is left alone and records nothing.
  Context ctx = contextWith({{"count", Value(S("1,234"))},
                             {"enabled", Value(S("YES"))},
                             {"mode", Value(S("TABLE"))},
                             {"size", Value(S("2_000.5"))},
                             {"when", Value(S("2024-03-05"))},
                             {"broken", Value(S("1,2"))},
                             {"unknown", Value(S("1,2"))}});
  ParamValueHandler handler;
  // The handler must return null here even though some fields could not be coerced.
  ASSERT_EQ(handler.handle(ctx), nullptr);

  EXPECT_EQ(std::any_cast<std::int64_t>(ctx.Params["count"]), 1234);
  EXPECT_EQ(std::any_cast<bool>(ctx.Params["enabled"]), true);
  EXPECT_EQ(std::any_cast<S>(ctx.Params["mode"]), "Table");
  EXPECT_EQ(std::any_cast<double>(ctx.Params["size"]), 2000.5);
  EXPECT_EQ(std::any_cast<S>(ctx.Params["when"]), "2024-03-05");
  EXPECT_EQ(std::any_cast<S>(ctx.Params["broken"]), "1,2");
  EXPECT_EQ(std::any_cast<S>(ctx.Params["unknown"]), "1,2");

  struct Want {
    S field, original, corrected, kind;
  };
  // Only fields whose value changed appear, each with its text before and after and the kind from
  // classifyCorrection.
  const Want want[] = {{"count", "1,234", "1234", "number"},
                       {"enabled", "YES", "true", "boolean"},
                       {"mode", "TABLE", "Table", "enum"},
                       {"size", "2_000.5", "2000.5", "number"}};
  // Checking the count first keeps the indexed loop below from reading past the end of
  // Corrections.
  ASSERT_EQ(ctx.Corrections.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const Correction& got = ctx.Corrections[i];
    EXPECT_EQ(got.Handler, "paramvalue");
    EXPECT_EQ(got.phase, Phase::PostParse);
    EXPECT_EQ(got.Field, want[i].field);
    EXPECT_EQ(got.Original, want[i].original);
    EXPECT_EQ(got.Corrected, want[i].corrected);
    EXPECT_EQ(got.Kind, want[i].kind);
  }
}

// Whether the properties entry is missing or not an object, the handler leaves every param as
// typed, records nothing and still returns null.
TEST(ParamValueHandler, NeedsAnObjectOfProperties) {
  ParamValueHandler handler;
  Context noProperties;
  noProperties.Params["count"] = Value(std::string("1,234"));
  noProperties.Schema["type"] = Value(std::string("object"));
  // Copied from noProperties, so the two contexts differ only in their properties entry.
  Context badProperties = noProperties;
  badProperties.Schema["properties"] = Value(std::string("count"));
  for (Context* ctx : {&noProperties, &badProperties}) {
    ASSERT_EQ(handler.handle(*ctx), nullptr);
    EXPECT_EQ(std::any_cast<std::string>(ctx->Params["count"]), "1,234");
    EXPECT_TRUE(ctx->Corrections.empty());
  }
}

}  // namespace
}  // namespace lvc::pipeline::handlers
