/*
 * Checks Printer, which holds an optional writer and the format, fields, jq and compactJSON
 * settings, and renders a payload through them. compactJSON takes precedence over fields and jq,
 * and a missing writer still lets encoding errors surface.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "errors/error.hpp"
#include "output/output.hpp"

namespace lvc::output {
namespace {

// The row list under "items" becomes a header, a dash rule and the cell "1", padded to the header
// width of 2.
TEST(Printer, RendersInItsFormat) {
  io::StringWriter out;
  const Printer printer{.out = &out, .format = "table"};
  ASSERT_EQ(printer.print(Payload{{"items", {{{"id", 1}}}}}), nullptr);
  EXPECT_EQ(out.str(), "id\n--\n1 \n");
}

// Compact output is one line with members in insertion order ("b" before "a") and no HTML
// escaping. The field and jq settings are ignored.
TEST(Printer, CompactJSONComesAheadOfFieldsAndJQ) {
  io::StringWriter out;
  const Printer printer{.out = &out, .format = "table", .fields = "a", .jq = ".b", .compactJSON = true};
  ASSERT_EQ(printer.print(Payload{{"b", "<x>"}, {"a", 1}}), nullptr);
  EXPECT_EQ(out.str(), "{\"b\":\"<x>\",\"a\":1}\n");
}

// A default Printer has no writer, so nothing is printed. The payload is still encoded, so NaN
// still yields the JSON encoding error.
TEST(Printer, WithoutAWriterRendersNowhereButStillReportsFailures) {
  const Printer printer;
  EXPECT_EQ(printer.print(Payload{{"a", 1}}), nullptr);
  Status st = printer.print(Payload{{"a", std::nan("")}});
  const auto* e = findError<errors::Error>(st);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->message, "failed to encode command output as JSON");
}

}  // namespace
}  // namespace lvc::output
