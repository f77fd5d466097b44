#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "json/writer.hpp"
#include "output/output.hpp"
#include "text/utf8.hpp"
#include "validate/sanitize.hpp"

namespace lvc::output {
namespace {

constexpr std::array<std::string_view, 18> kRowListKeys = {
    "items", "results", "data",      "list",    "records", "value", "tools",      "servers", "products",
    "nodes", "devices", "favorites", "members", "groups",  "orgs",  "activities", "logs",    "links"};
constexpr std::array<std::string_view, 4> kPrimaryObjectKeys = {"invocation", "response", "result", "data"};
constexpr int kMaxColumnWidth = 60;
constexpr int kMaxNameWidth = 24;

int charCount(std::string_view s) { return static_cast<int>(text::countRunes(s)); }

std::string firstChars(std::string_view s, int n) {
  std::size_t end = 0;
  for (int k = 0; k < n && end < s.size(); ++k) end += text::decodeRune(s, end).size;
  return std::string(s.substr(0, end));
}

std::string padRight(std::string text, int width) {
  int count = charCount(text);
  if (count < width) text.append(static_cast<std::size_t>(width - count), ' ');
  return text;
}

std::string shorten(const std::string& text, int width) {
  if (displayWidth(text) <= width || charCount(text) <= width - 1) return text;
  return firstChars(text, width - 1) + "…";
}

std::string tableLine(const std::vector<std::string>& cells, const std::vector<int>& widths) {
  std::string line;
  std::size_t n = std::min(cells.size(), widths.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) line += "  ";
    line += padRight(shorten(cells[i], widths[i]), widths[i]);
  }
  return line + "\n";
}

// The default text of a value that JSON cannot carry.
std::string fallbackText(const nlohmann::json& value) {
  if (value.is_number_float() && std::isnan(value.get<double>())) return "NaN";
  if (value.is_number_float() && std::isinf(value.get<double>())) return value.get<double>() > 0 ? "+Inf" : "-Inf";
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An object whose only member is a primary key holding an object: the inner object.
const Payload* unwrapPrimaryObject(const Payload& object) {
  if (object.size() != 1) return nullptr;
  auto it = object.begin();
  bool primary = std::find(kPrimaryObjectKeys.begin(), kPrimaryObjectKeys.end(), it.key()) != kPrimaryObjectKeys.end();
  return primary && it.value().is_object() ? &it.value() : nullptr;
}

// Lines of a long listing go out in blocks, one write per line being slow on a pipe or a terminal; other
// tables are written line by line, so a write error stops them at the line it hit.
class LineBuffer {
 public:
  LineBuffer(io::Writer& w, std::size_t block) : w_(w), block_(block) {}
  Status add(const std::string& line) {
    buf_ += line;
    return buf_.size() >= block_ ? flush() : nullptr;
  }
  Status flush() {
    Status written = buf_.empty() ? nullptr : w_.write(buf_);
    buf_.clear();
    return written;
  }

 private:
  io::Writer& w_;
  std::size_t block_;
  std::string buf_;
};

constexpr std::size_t kListingBlock = 64 * 1024;

// Hands the cells of each row, in column order, to take; stops at the first error take returns.
using RowCells = std::function<Status(const std::function<Status(const std::vector<std::string>& cells)>& take)>;

// Column names as printed and the widths of the columns.
struct Layout {
  std::vector<std::string> header;
  std::vector<int> widths;
};

// Member names come from service data as much as values do, so they are sanitised too.
Layout headerLayout(const std::vector<std::string>& columns) {
  Layout layout;
  for (const auto& name : columns) layout.header.push_back(validate::sanitizeForTerminal(name));
  for (const auto& name : layout.header) layout.widths.push_back(displayWidth(name));
  return layout;
}

// The header, the rule and one line per row, the columns as wide as layout says, up to the cap.
Status writeLines(io::Writer& w, Layout layout, const RowCells& rows, std::size_t block) {
  for (int& width : layout.widths) width = std::min(width, kMaxColumnWidth);
  LineBuffer out(w, block);
  LVC_TRY(out.add(tableLine(layout.header, layout.widths)));
  std::vector<std::string> rule;
  for (int width : layout.widths) rule.emplace_back(static_cast<std::size_t>(width), '-');
  LVC_TRY(out.add(tableLine(rule, layout.widths)));
  LVC_TRY(rows([&](const std::vector<std::string>& cells) { return out.add(tableLine(cells, layout.widths)); }));
  return out.flush();
}

// Rows are produced twice, once to measure the columns and once to write them, so that a large listing is
// never held as text.
Status writeRows(io::Writer& w, const std::vector<std::string>& columns, const RowCells& rows, std::size_t block = 0) {
  Layout layout = headerLayout(columns);
  (void)rows([&](const std::vector<std::string>& cells) -> Status {
    for (std::size_t i = 0; i < std::min(cells.size(), layout.widths.size()); ++i) {
      layout.widths[i] = std::max(layout.widths[i], displayWidth(cells[i]));
    }
    return nullptr;
  });
  return writeLines(w, std::move(layout), rows, block);
}

// A cell as formatValue writes it for the generic value: members of objects in byte order.
std::string cellText(const Payload& value) {
  switch (value.type()) {
    case Payload::value_t::string: return validate::sanitizeForTerminal(value.get_ref<const std::string&>());
    // Most cells of a listing: their compact JSON is their decimal text.
    case Payload::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case Payload::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    default: return formatValue(nlohmann::json(value));
  }
}

// The cells of an object row under columns (sorted): an empty cell for a member it lacks.
void objectCells(const Payload& element, const std::vector<std::string>& columns, std::vector<std::string>& cells) {
  cells.assign(columns.size(), std::string());
  for (auto it = element.begin(); it != element.end(); ++it) {
    auto column = std::lower_bound(columns.begin(), columns.end(), it.key());
    cells[static_cast<std::size_t>(column - columns.begin())] = cellText(it.value());
  }
}

// The cells of each element of list, as make gives them.
template <class Make>
RowCells cellsOf(const Payload& list, Make make) {
  return [&list, make](const auto& take) -> Status {
    std::vector<std::string> cells;
    for (const auto& element : list) {
      make(element, cells);
      LVC_TRY(take(cells));
    }
    return nullptr;
  };
}

// As rowsFromSlice and writeTable, straight from the payload's list.
Status writeListTable(io::Writer& w, const Payload& list) {
  bool allObjects = !list.empty() && std::all_of(list.begin(), list.end(), [](const auto& e) { return e.is_object(); });
  if (!allObjects) {
    return writeRows(
        w, {"value"},
        cellsOf(list, [](const Payload& element, std::vector<std::string>& cells) { cells.assign(1, cellText(element)); }),
        kListingBlock);
  }
  std::set<std::string> names;
  for (const auto& element : list) {
    for (auto it = element.begin(); it != element.end(); ++it) names.insert(it.key());
  }
  const std::vector<std::string> columns(names.begin(), names.end());
  return writeRows(
      w, columns,
      cellsOf(list, [&](const Payload& element, std::vector<std::string>& cells) { objectCells(element, columns, cells); }),
      kListingBlock);
}

// A listing's rows, all records, as writeListTable lays them out: one pass finds the columns and their widths
// together (a column is as wide as its widest cell wherever it is), the next writes the lines.
Status writeListingRows(io::Writer& w, const Listing& listing) {
  if (listing.count == 0) return writeRows(w, {"value"}, [](const auto&) -> Status { return nullptr; }, kListingBlock);
  std::map<std::string, int> widest;
  listing.rows([&](const Payload& row) {
    for (auto it = row.begin(); it != row.end(); ++it) {
      int& width = widest[it.key()];
      width = std::max(width, displayWidth(cellText(it.value())));
    }
    return true;
  });
  std::vector<std::string> columns;
  for (const auto& [name, width] : widest) columns.push_back(name);
  Layout layout = headerLayout(columns);
  for (std::size_t i = 0; i < columns.size(); ++i) layout.widths[i] = std::max(layout.widths[i], widest[columns[i]]);
  return writeLines(w, std::move(layout), [&](const auto& take) -> Status {
    Status failed;
    std::vector<std::string> cells;
    listing.rows([&](const Payload& row) {
      objectCells(row, columns, cells);
      failed = take(cells);
      return !failed;
    });
    return failed;
  }, kListingBlock);
}

// The members of object other than key, as a generic object.
nlohmann::json otherMembers(const Payload& object, std::string_view key) {
  nlohmann::json rest = nlohmann::json::object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() != key) rest[it.key()] = nlohmann::json(it.value());
  }
  return rest;
}

// The rows' table, then the other members as key-value lines after an empty line.
template <class WriteRows>
Status writeRowsAndRest(io::Writer& w, const Payload& object, std::string_view key, WriteRows writeRows) {
  LVC_TRY(writeRows());
  nlohmann::json rest = otherMembers(object, key);
  if (rest.empty()) return nullptr;
  LVC_TRY(w.write("\n"));
  return writeKeyValues(w, rest);
}

Status writeObjectTableish(io::Writer& w, const Payload& object) {
  if (const Payload* inner = unwrapPrimaryObject(object)) return writeKeyValues(w, nlohmann::json(*inner));
  for (std::string_view key : kRowListKeys) {
    auto rows = object.find(key);
    if (rows == object.end() || !rows->is_array()) continue;
    return writeRowsAndRest(w, object, key, [&] { return writeListTable(w, *rows); });
  }
  return writeKeyValues(w, nlohmann::json(object));
}

}  // namespace

std::span<const std::string_view> rowListKeys() { return kRowListKeys; }

int displayWidth(std::string_view s) {
  int width = 0;
  for (std::size_t i = 0; i < s.size();) {
    text::Rune r = text::decodeRune(s, i);
    width += r.code >= 0x2E80 && r.code <= 0x9FFF ? 2 : 1;
    i += r.size;
  }
  return width;
}

std::string formatValue(const nlohmann::json& value) {
  if (value.is_null() || value.is_discarded()) return "";
  if (value.is_string()) return validate::sanitizeForTerminal(value.get_ref<const std::string&>());
  auto text = json::encodeChecked(value, {.indent = 0, .escapeHTML = true, .trailingNewline = false});
  return validate::sanitizeForTerminal(text ? *text : fallbackText(value));
}

Rows rowsFromSlice(const nlohmann::json& list) {
  Rows table;
  bool allObjects = !list.empty() && std::all_of(list.begin(), list.end(), [](const auto& e) { return e.is_object(); });
  if (!allObjects) {
    table.columns = {"value"};
    for (const auto& element : list) table.rows.push_back({formatValue(element)});
    return table;
  }
  std::set<std::string> names;
  for (const auto& element : list) {
    for (auto it = element.begin(); it != element.end(); ++it) names.insert(it.key());
  }
  table.columns.assign(names.begin(), names.end());
  for (const auto& element : list) {
    std::vector<std::string> row;
    for (const auto& column : table.columns) {
      auto it = element.find(column);
      row.push_back(it == element.end() ? "" : formatValue(*it));
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

Status writeTable(io::Writer& w, const Rows& table) {
  return writeRows(w, table.columns, [&](const auto& take) -> Status {
    for (const auto& cells : table.rows) LVC_TRY(take(cells));
    return nullptr;
  });
}

Status writeKeyValues(io::Writer& w, const nlohmann::json& object) {
  std::vector<std::pair<std::string, const nlohmann::json*>> members;
  int width = 0;
  for (auto it = object.begin(); it != object.end(); ++it) {
    members.emplace_back(validate::sanitizeForTerminal(it.key()), &it.value());
    width = std::max(width, displayWidth(members.back().first));
  }
  width = std::min(width, kMaxNameWidth);
  for (const auto& [name, value] : members) {
    LVC_TRY(w.write(padRight(name, width) + "  " + formatValue(*value) + "\n"));
  }
  return nullptr;
}

// Read as the generic value of the payload would be, without building it: a listing stays one tree.
Status writeTableish(io::Writer& w, const Payload& payload) {
  if (!payload.is_structured() || json::unsupportedValue(payload)) {
    auto value = normalizePayload(payload);
    if (!value) return value.error();
    return writeRaw(w, Payload(*value));
  }
  if (payload.is_object()) return writeObjectTableish(w, payload);
  return writeListTable(w, payload);
}

// The table picks the listing's rows when no row-list member before theirs holds a list.
Status writeTableish(io::Writer& w, const Listing& listing) {
  for (std::string_view name : rowListKeys()) {
    if (name == listing.key) break;
    auto it = listing.head.find(name);
    if (it != listing.head.end() && it->is_array()) return writeTableish(w, wholePayload(listing));
  }
  if (json::unsupportedValue(listing.head)) return writeTableish(w, wholePayload(listing));
  return writeRowsAndRest(w, listing.head, listing.key, [&] { return writeListingRows(w, listing); });
}

}  // namespace lvc::output
