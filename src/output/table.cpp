#include <algorithm>
#include <array>
#include <cmath>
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

std::vector<int> columnWidths(const std::vector<std::string>& header,
                              const std::vector<std::vector<std::string>>& rows) {
  std::vector<int> widths;
  for (const auto& name : header) widths.push_back(displayWidth(name));
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < std::min(row.size(), widths.size()); ++i) {
      widths[i] = std::max(widths[i], displayWidth(row[i]));
    }
  }
  for (int& width : widths) width = std::min(width, kMaxColumnWidth);
  return widths;
}

// The default text of a value that JSON cannot carry.
std::string fallbackText(const nlohmann::json& value) {
  if (value.is_number_float() && std::isnan(value.get<double>())) return "NaN";
  if (value.is_number_float() && std::isinf(value.get<double>())) return value.get<double>() > 0 ? "+Inf" : "-Inf";
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An object whose only member is a primary key holding an object: the inner object.
const nlohmann::json* unwrapPrimaryObject(const nlohmann::json& object) {
  if (object.size() != 1) return nullptr;
  auto it = object.begin();
  bool primary = std::find(kPrimaryObjectKeys.begin(), kPrimaryObjectKeys.end(), it.key()) != kPrimaryObjectKeys.end();
  return primary && it.value().is_object() ? &it.value() : nullptr;
}

struct ExtractedRows {
  Rows table;
  nlohmann::json rest;
};

std::optional<ExtractedRows> extractRowsFromMap(const nlohmann::json& object) {
  for (std::string_view key : kRowListKeys) {
    auto it = object.find(std::string(key));
    if (it == object.end() || !it->is_array()) continue;
    ExtractedRows found{rowsFromSlice(*it), object};
    found.rest.erase(std::string(key));
    return found;
  }
  return std::nullopt;
}

Status writeObjectTableish(io::Writer& w, const nlohmann::json& object) {
  if (const nlohmann::json* inner = unwrapPrimaryObject(object)) return writeKeyValues(w, *inner);
  auto extracted = extractRowsFromMap(object);
  if (!extracted) return writeKeyValues(w, object);
  LVC_TRY(writeTable(w, extracted->table));
  if (extracted->rest.empty()) return nullptr;
  LVC_TRY(w.write("\n"));
  return writeKeyValues(w, extracted->rest);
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
  // Member names come from service data as much as values do, so they are sanitised too.
  std::vector<std::string> header;
  for (const auto& name : table.columns) header.push_back(validate::sanitizeForTerminal(name));
  std::vector<int> widths = columnWidths(header, table.rows);
  LVC_TRY(w.write(tableLine(header, widths)));
  std::vector<std::string> rule;
  for (int width : widths) rule.emplace_back(static_cast<std::size_t>(width), '-');
  LVC_TRY(w.write(tableLine(rule, widths)));
  for (const auto& row : table.rows) LVC_TRY(w.write(tableLine(row, widths)));
  return nullptr;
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

Status writeTableish(io::Writer& w, const Payload& payload) {
  auto value = normalizePayload(payload);
  if (!value) return value.error();
  if (value->is_object()) return writeObjectTableish(w, *value);
  if (value->is_array()) return writeTable(w, rowsFromSlice(*value));
  return writeRaw(w, Payload(*value));
}

}  // namespace lvc::output
