#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

#include "json/writer.hpp"
#include "output/output.hpp"
#include "text/text.hpp"

namespace lvc::output {
namespace {

constexpr std::array<std::string_view, 3> kOuterKeys = {"result", "response", "data"};

std::vector<std::string> splitComma(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1) {
    parts.push_back(text.substr(start, comma - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The first row-list member of object that holds a non-empty list of objects.
const nlohmann::json* rowList(const nlohmann::json& object, std::string& key) {
  for (std::string_view name : rowListKeys()) {
    auto it = object.find(name);
    if (it != object.end() && it->is_array() && !it->empty() && it->front().is_object()) {
      key = name;
      return &*it;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<DataListLocation> findDataList(const nlohmann::json& object) {
  DataListLocation loc;
  if ((loc.list = rowList(object, loc.innerKey))) return loc;
  for (std::string_view outer : kOuterKeys) {
    auto it = object.find(outer);
    if (it == object.end() || !it->is_object()) continue;
    if ((loc.list = rowList(*it, loc.innerKey))) {
      loc.outerKey = outer;
      return loc;
    }
  }
  return std::nullopt;
}

nlohmann::json filterMap(const nlohmann::json& object, const std::set<std::string>& wanted) {
  nlohmann::json kept = nlohmann::json::object();
  for (const auto& [name, value] : object.items()) {
    if (wanted.contains(text::lower(name))) kept[name] = value;
  }
  return kept;
}

nlohmann::json filterSlice(const nlohmann::json& list, const std::set<std::string>& wanted) {
  nlohmann::json kept = nlohmann::json::array();
  for (const auto& element : list) kept.push_back(element.is_object() ? filterMap(element, wanted) : element);
  return kept;
}

nlohmann::json toGeneric(const Payload& payload) {
  if (payload.is_null()) return nullptr;
  auto text = json::encodeChecked(payload, {.indent = 0, .escapeHTML = false, .trailingNewline = false});
  if (text) {
    auto value = nlohmann::json::parse(*text, nullptr, false);
    if (!value.is_discarded()) return value;
  }
  return nlohmann::json(payload);
}

Payload selectFields(const Payload& payload, const std::vector<std::string>& names) {
  if (names.empty()) return payload;
  std::set<std::string> wanted;
  for (const auto& name : names) wanted.insert(text::lower(text::trim(name)));
  nlohmann::json value = toGeneric(payload);
  if (value.is_array()) return Payload(filterSlice(value, wanted));
  if (!value.is_object()) return Payload(value);
  auto loc = findDataList(value);
  if (!loc) return Payload(filterMap(value, wanted));
  nlohmann::json rows = filterSlice(*loc->list, wanted);
  if (loc->outerKey.empty()) {
    value[loc->innerKey] = std::move(rows);
  } else {
    value[loc->outerKey][loc->innerKey] = std::move(rows);
  }
  return Payload(value);
}

Status writeFiltered(io::Writer& w, const std::string& format, const Payload& payload, const std::string& fields,
                     const std::string& jq) {
  if (std::string expression(text::trim(jq)); !expression.empty()) return applyJQ(w, payload, expression);
  if (text::isBlank(fields)) return write(w, format, payload);
  return write(w, format, selectFields(payload, splitComma(fields)));
}

}  // namespace lvc::output
