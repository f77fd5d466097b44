/*
 * Tests the JSON text writer through encode, encodeChecked and formatDouble. Plain json objects
 * are written with keys in byte order, while ordered_json keeps insertion order. The default
 * layout uses two-space indentation and ends with a newline; options can turn off indentation, the
 * newline and HTML escaping. encode writes non-finite numbers as null, but encodeChecked returns
 * an error naming the value.
 */
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace lvc::json {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(JsonWriter, MapMembersInByteOrderRecordMembersInDeclaredOrder) {
  // Byte order puts "B" (0x42) before "a" (0x61), and the key whose lead byte is above 0x7f comes
  // last.
  json map = {{"b", 1}, {"a", 2}, {"B", 3}, {"\xc3\xa9", 4}};
  EXPECT_EQ(encode(map, {.indent = 0}), "{\"B\":3,\"a\":2,\"b\":1,\"\xc3\xa9\":4}\n");
  ordered_json record;
  record["name"] = "x";
  record["id"] = 7;
  // A plain json object nested inside an ordered record keeps its own byte-ordered keys.
  record["attrs"] = map;
  EXPECT_EQ(encode(record, {.indent = 0}),
            "{\"name\":\"x\",\"id\":7,\"attrs\":{\"B\":3,\"a\":2,\"b\":1,\"\xc3\xa9\":4}}\n");
}

TEST(JsonWriter, IndentsTwoSpacesPerLevelAndKeepsEmptyContainersShort) {
  // With default options: two spaces per level, ": " after each key, a final newline, and empty
  // containers still written as {} and [].
  ordered_json value = {{"a", {1, {{"b", nullptr}}}}, {"c", json::object()}, {"d", json::array()}};
  EXPECT_EQ(encode(value),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {\n"
            "      \"b\": null\n"
            "    }\n"
            "  ],\n"
            "  \"c\": {},\n"
            "  \"d\": []\n"
            "}\n");
  EXPECT_EQ(encode(json::object()), "{}\n");
  // indent 0 removes all whitespace, and trailingNewline false drops the final newline.
  EXPECT_EQ(encode(json::array(), {.indent = 0, .trailingNewline = false}), "[]");
}

TEST(JsonWriter, HtmlEscapingIsSwitchable) {
  json value = "<a href=\"x\">&</a>";
  EXPECT_EQ(encode(value, {.escapeHTML = false, .trailingNewline = false}), R"("<a href=\"x\">&</a>")");
  EXPECT_EQ(encode(value, {.escapeHTML = true, .trailingNewline = false}),
            R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")");
}

TEST(JsonWriter, EscapesStringsCharacterByCharacter) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"line\xe2\x80\xa8para\xe2\x80\xa9", R"("line\u2028para\u2029")"},
      {std::string("\x01\x1f\x1b\x7f", 4), "\"\\u0001\\u001f\\u001b\x7f\""},
      {std::string("\0", 1), R"("\u0000")"},
      {"\n\r\t\b\f\"\\/", R"("\n\r\t\b\f\"\\/")"},
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe2\x80", R"("\ufffd\ufffd")"},                      // truncated sequence: one replacement per byte
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong slash
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // encoded surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
      {"\xe4\xb8\xad\xf0\x9f\x98\x80", "\"\xe4\xb8\xad\xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(json(c.in), {.trailingNewline = false}), c.out) << c.out;
  }
  // Replacement and HTML escaping also apply to object keys.
  EXPECT_EQ(encode(json{{"\xff<", 1}}, {.indent = 0, .escapeHTML = true}), "{\"\\ufffd\\u003c\":1}\n");
}

TEST(JsonWriter, FormatsNumbersInShortestForm) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {1e-6, "0.000001"},
      {0.000123, "0.000123"},
      {0.1, "0.1"},
      {100, "100"},
      {-2.5, "-2.5"},
      {0, "0"},
      {-0.0, "-0"},
      {123456789.125, "123456789.125"},
      {9223372036854775808.0, "9223372036854776000"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-1e100, "-1e+100"},
  };
  // The cases show decimal form from 1e-6 up to 1e20 and exponent form outside that range, e.g.
  // 1e-7 gives "1e-7" and 1e21 gives "1e+21". 2^63 prints its shortest round-trip digits padded
  // with zeros, and -0.0 keeps its sign.
  for (const auto& c : cases) EXPECT_EQ(formatDouble(c.in), c.out) << c.out;
  // The 64-bit integer extremes come out exactly, digit for digit.
  EXPECT_EQ(encode(json{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max()},
                   {.indent = 0, .trailingNewline = false}),
            "[-9223372036854775808,18446744073709551615]");
}

TEST(JsonWriter, NonFiniteNumbersAreNullOrAnError) {
  json value = {{"ok", 1.5}, {"bad", {1, std::nan("")}}};
  // encode writes NaN as null in place and still sorts "bad" before "ok".
  EXPECT_EQ(encode(value, {.indent = 0, .trailingNewline = false}), R"({"bad":[1,null],"ok":1.5})");
  // encodeChecked rejects the same value instead.
  auto checked = encodeChecked(value);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "json: unsupported value: NaN");
  auto inf = encodeChecked(ordered_json{-std::numeric_limits<double>::infinity()});
  ASSERT_FALSE(inf.has_value());
  EXPECT_EQ(inf.error(), "json: unsupported value: -Inf");
  // On success, encodeChecked returns the same text encode would produce with those options.
  EXPECT_EQ(encodeChecked(ordered_json{{"a", 1.5}}, {.indent = 0}).value(), "{\"a\":1.5}\n");
}

}  // namespace
}  // namespace lvc::json
