#pragma once
// Renders command results as indented JSON, an aligned table or raw text.
#include <nlohmann/json.hpp>  // a listing holds its head by value
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/err.hpp"
#include "io/writer.hpp"
#include "json/writer.hpp"

namespace lvc::output {

// Payloads are JSON values; records build them in declared member order, maps in byte order.
using Payload = nlohmann::ordered_json;

// A result object whose rows are handed over one at a time, as often as they are asked for, so that a large
// listing never exists as one tree: the object holding an empty list under key, and the rows of that list.
struct Listing {
  Payload head;
  std::string key;
  std::size_t count = 0;  // the rows the feed hands over
  json::RowFeed rows;
};
// The object the listing stands for, rows in place.
Payload wholePayload(const Listing& listing);

// Where and how a command's results print: the format, --fields and --jq, and a command's own --json
// switch (compact JSON ahead of every global output flag). A --jq program stops being waited for once
// the run is cancelled.
struct Printer {
  io::Writer* out = nullptr;
  std::string format = "json";
  std::string fields;
  std::string jq;
  bool compactJSON = false;
  std::function<bool()> cancelled;

  Status print(const Payload& payload) const;
  // The same, taking the payload over: a large listing shaped with --jq is then never held twice.
  Status print(Payload&& payload) const;
  // The same bytes as for the listing's whole payload.
  Status print(const Listing& listing) const;
};

// "json", "table" or "raw" from a typed value; anything else gives the default.
// The formats there are, as --format takes them.
const std::vector<std::string>& formatNames();
std::string normalizeFormat(const std::string& value, const std::string& defaultFormat);

// Dispatches on the format: "raw", "table", otherwise JSON.
Status write(io::Writer& w, const std::string& format, const Payload& payload);
// Indented JSON, HTML characters unescaped, one final line feed.
Status writeJSON(io::Writer& w, const Payload& payload);
// The same with <, > and & written as \u003c, \u003e and \u0026: what is printed outside the printer
// (the dry-run request, upgrade's check and list).
Status writeHTMLEscapedJSON(io::Writer& w, const Payload& payload);
Status writeRaw(io::Writer& w, const Payload& payload);
Status writeTableish(io::Writer& w, const Payload& payload);
// The same bytes as for the whole payload of each; a listing is read twice (the columns, then the lines).
Status write(io::Writer& w, const std::string& format, const Listing& listing);
Status writeJSON(io::Writer& w, const Listing& listing);
Status writeRaw(io::Writer& w, const Listing& listing);
Status writeTableish(io::Writer& w, const Listing& listing);

// The payload as a generic value (maps in byte order) through an encode-and-decode pass; a text stays
// as it is. Failures are internal errors.
Result<nlohmann::json> normalizePayload(const Payload& payload);
// Member names under which a result object carries its rows, in the order they are looked for.
std::span<const std::string_view> rowListKeys();

// Polled while a --jq program runs: true stops waiting for it (libjq cannot be interrupted).
using JQCancel = std::function<bool()>;

// A jq expression replaces the normal rendering; otherwise fields are selected, then Write renders.
Status writeFiltered(io::Writer& w, const std::string& format, const Payload& payload, const std::string& fields,
                     const std::string& jq, const JQCancel& cancelled = {});
Status writeFiltered(io::Writer& w, const std::string& format, Payload&& payload, const std::string& fields,
                     const std::string& jq, const JQCancel& cancelled = {});
Status writeFiltered(io::Writer& w, const std::string& format, const Listing& listing, const std::string& fields,
                     const std::string& jq, const JQCancel& cancelled = {});
// Keeps only the named members (case-insensitive) of each row, or of the object when it has no rows.
Payload selectFields(const Payload& payload, const std::vector<std::string>& names);

// What selectFields gives for the listing's whole payload, as a listing; nothing when its rows are not the
// ones selectFields filters.
std::optional<Listing> selectListingFields(const Listing& listing, const std::vector<std::string>& names);

// Where a result object keeps its rows: object[innerKey], or object[outerKey][innerKey].
struct DataListLocation {
  const nlohmann::json* list = nullptr;
  std::string outerKey;
  std::string innerKey;
};
std::optional<DataListLocation> findDataList(const nlohmann::json& object);
// The members whose lower-cased name is wanted, names kept as written.
nlohmann::json filterMap(const nlohmann::json& object, const std::set<std::string>& wanted);
// Same length; objects pass through filterMap, other elements stay.
nlohmann::json filterSlice(const nlohmann::json& list, const std::set<std::string>& wanted);
// The payload after an encode-and-decode pass; if either step fails, the same value as it is.
nlohmann::json toGeneric(const Payload& payload);

// Runs a jq expression over the payload and writes each result as indented JSON with HTML escaped.
// A bad expression or an evaluation error is a validation error; results written before stay written.
Status applyJQ(io::Writer& w, const Payload& payload, const std::string& expression, const JQCancel& cancelled = {});
// The same, taking the payload over and freeing it as jq's copy is built.
Status applyJQ(io::Writer& w, Payload&& payload, const std::string& expression, const JQCancel& cancelled = {});

// The same for a listing: the rows become jq values one at a time.
Status applyJQ(io::Writer& w, const Listing& listing, const std::string& expression, const JQCancel& cancelled = {});

// Table pieces, exposed for the writers of other modules and for tests.
struct Rows {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};
Status writeTable(io::Writer& w, const Rows& table);
// One table row per element: objects give a column per member name, anything else one "value" column.
Rows rowsFromSlice(const nlohmann::json& list);
// One "name  value" line per member, names in byte order and padded to at most 24 characters.
Status writeKeyValues(io::Writer& w, const nlohmann::json& object);
// One-line text of any value: texts sanitised, everything else compact JSON with HTML escaped.
std::string formatValue(const nlohmann::json& value);
// Display width: characters from U+2E80 to U+9FFF count 2, every other character 1.
int displayWidth(std::string_view text);

}  // namespace lvc::output
