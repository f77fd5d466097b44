/*
 * Narrows a payload or listing to named fields, or hands it to a jq expression, before it is
 * written. Field names are split on commas, then trimmed and lowered. Object members whose lowered
 * key is among those names are kept. For an object, the row list is found first, at the top level
 * or one level under a wrapper key, and only its rows are filtered while everything else is
 * copied. A listing keeps streaming when its rows are that list and is filtered whole otherwise. A
 * non-blank jq expression takes precedence over fields.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <nlohmann/json.hpp>

#include "json/writer.hpp"
#include "output/output.hpp"
#include "text/text.hpp"

namespace lvc::output {
namespace {

// These wrappers are searched in this order, one level down, when the top level holds no row list.
constexpr std::array<std::string_view, 3> kOuterKeys = {"result", "response", "data"};

// Splits on every comma without trimming. "a,,b" gives "a", "" and "b", and an empty text gives
// one empty part.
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
template <class J>
const J* rowList(const J& object, std::string& key) {
  for (std::string_view name : rowListKeys()) {
    auto it = object.find(name);
    // Only the first element is checked for being an object. The order of rowListKeys decides
    // which of several lists wins.
    if (it != object.end() && it->is_array() && !it->empty() && it->front().is_object()) {
      key = name;
      return &*it;
    }
  }
  return nullptr;
}

// Where the rows are, as findDataList says, for either kind of tree.
template <class J>
const J* dataList(const J& object, std::string& outerKey, std::string& innerKey) {
  // A top-level list wins and leaves outerKey untouched (empty from callers), which tells withRows
  // there is no wrapper.
  if (const J* list = rowList(object, innerKey)) return list;
  for (std::string_view outer : kOuterKeys) {
    auto it = object.find(outer);
    if (it == object.end() || !it->is_object()) continue;
    if (const J* list = rowList(*it, innerKey)) {
      outerKey = outer;
      return list;
    }
  }
  return nullptr;
}

template <class J>
nlohmann::json keptMembers(const J& object, const std::set<std::string>& wanted) {
  nlohmann::json kept = nlohmann::json::object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    // Names match without regard to case, but a kept member keeps its own spelling. For example,
    // wanted {"id"} keeps both "ID" and "Id". The wanted names must already be lowered.
    if (wanted.contains(text::lower(it.key()))) kept[it.key()] = nlohmann::json(it.value());
  }
  return kept;
}

template <class J>
nlohmann::json keptRows(const J& list, const std::set<std::string>& wanted) {
  nlohmann::json kept = nlohmann::json::array();
  for (const auto& element : list) {
    // Elements that are not objects, such as numbers or strings, are kept whole.
    kept.push_back(element.is_object() ? keptMembers(element, wanted) : nlohmann::json(element));
  }
  return kept;
}

// The generic value of object with the list at outerKey/innerKey replaced by rows; only what is kept is
// copied, so selecting two fields of a large listing costs two fields. Members are converted rather than
// encoded and decoded: they print the same (a whole double as an integer, in byte order of names).
nlohmann::json withRows(const Payload& object, const std::string& outerKey, const std::string& innerKey,
                        nlohmann::json rows) {
  nlohmann::json out = nlohmann::json::object();
  // With a wrapper, the whole wrapper member is left out here and rebuilt below.
  const std::string& replaced = outerKey.empty() ? innerKey : outerKey;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() != replaced) out[it.key()] = nlohmann::json(it.value());
  }
  if (outerKey.empty()) {
    out[innerKey] = std::move(rows);
    return out;
  }
  // Recurses once with an empty outer key, so the wrapper's other members are copied and only its
  // list is replaced. For example, {"data":{"items":[…],"next":"x"},"ok":true} keeps "ok", and
  // "data" keeps "next" with filtered "items".
  nlohmann::json inner = withRows(object.at(outerKey), "", innerKey, std::move(rows));
  out[outerKey] = std::move(inner);
  return out;
}

}  // namespace

std::optional<DataListLocation> findDataList(const nlohmann::json& object) {
  DataListLocation loc;
  loc.list = dataList(object, loc.outerKey, loc.innerKey);
  if (loc.list == nullptr) return std::nullopt;
  return loc;
}

nlohmann::json filterMap(const nlohmann::json& object, const std::set<std::string>& wanted) {
  return keptMembers(object, wanted);
}

nlohmann::json filterSlice(const nlohmann::json& list, const std::set<std::string>& wanted) {
  return keptRows(list, wanted);
}

nlohmann::json toGeneric(const Payload& payload) {
  if (payload.is_null()) return nullptr;
  // Encoding and parsing makes the value match what JSON output prints. If encoding fails or the
  // parse is discarded, the payload is converted directly instead.
  auto text = json::encodeChecked(payload, {.indent = 0, .escapeHTML = false, .trailingNewline = false});
  if (text) {
    auto value = nlohmann::json::parse(*text, nullptr, false);
    if (!value.is_discarded()) return value;
  }
  return nlohmann::json(payload);
}

Payload selectFields(const Payload& payload, const std::vector<std::string>& names) {
  // With no names, the payload is returned as it is rather than made generic.
  if (names.empty()) return payload;
  std::set<std::string> wanted;
  for (const auto& name : names) wanted.insert(text::lower(text::trim(name)));
  // A top-level array is itself treated as the rows.
  if (payload.is_array()) return Payload(keptRows(payload, wanted));
  // A scalar has no fields to select, so it is only made generic.
  if (!payload.is_object()) return Payload(toGeneric(payload));
  std::string outerKey, innerKey;
  const Payload* list = dataList(payload, outerKey, innerKey);
  // With no row list, the object's own top-level members are filtered.
  if (list == nullptr) return Payload(keptMembers(payload, wanted));
  return Payload(withRows(payload, outerKey, innerKey, keptRows(*list, wanted)));
}

// dataList finds the listing's rows: they are not empty (records are objects) and no row-list member before
// theirs holds rows.
bool rowsAreTheDataList(const Listing& listing) {
  if (listing.count == 0) return false;
  for (std::string_view name : rowListKeys()) {
    // Reaching the listing's own key first means no earlier key holds rows. A key that is not a
    // row-list key at all ends in false below.
    if (name == listing.key) return true;
    auto it = listing.head.find(name);
    // dataList would pick this earlier list instead, so filtering the streamed rows would select
    // from the wrong list.
    if (it != listing.head.end() && it->is_array() && !it->empty() && it->front().is_object()) return false;
  }
  return false;
}

std::optional<Listing> selectListingFields(const Listing& listing, const std::vector<std::string>& names) {
  // Returning nullopt makes the caller filter the whole payload instead.
  if (!rowsAreTheDataList(listing)) return std::nullopt;
  std::set<std::string> wanted;
  for (const auto& name : names) wanted.insert(text::lower(text::trim(name)));
  // The head, like every member but the rows, becomes generic: members in byte order.
  return Listing{Payload(nlohmann::json(listing.head)), listing.key, listing.count,
                 [&listing, wanted](const auto& write) {
                   // The lambda copies wanted but captures listing by reference, so the returned
                   // Listing must not outlive the one passed in. Rows are filtered one at a time
                   // as they are written.
                   return listing.rows([&](const Payload& row) { return write(Payload(keptMembers(row, wanted))); });
                 }};
}

Status writeFiltered(io::Writer& w, const std::string& format, const Listing& listing, const std::string& fields,
                     const std::string& jq, const JQCancel& cancelled) {
  // A jq expression that is only whitespace counts as absent.
  if (std::string expression(text::trim(jq)); !expression.empty()) return applyJQ(w, listing, expression, cancelled);
  if (text::isBlank(fields)) return write(w, format, listing);
  const auto names = splitComma(fields);
  if (auto selected = selectListingFields(listing, names)) return write(w, format, *selected);
  // Reached when the rows are not the data list, for example when count is 0 or an earlier list
  // holds rows.
  return write(w, format, selectFields(wholePayload(listing), names));
}

Status writeFiltered(io::Writer& w, const std::string& format, const Payload& payload, const std::string& fields,
                     const std::string& jq, const JQCancel& cancelled) {
  if (std::string expression(text::trim(jq)); !expression.empty()) return applyJQ(w, payload, expression, cancelled);
  if (text::isBlank(fields)) return write(w, format, payload);
  return write(w, format, selectFields(payload, splitComma(fields)));
}

Status writeFiltered(io::Writer& w, const std::string& format, Payload&& payload, const std::string& fields,
                     const std::string& jq, const JQCancel& cancelled) {
  // Only the jq path consumes the payload. Otherwise the const overload runs, and the payload is
  // left intact.
  if (std::string expression(text::trim(jq)); !expression.empty()) return applyJQ(w, std::move(payload), expression, cancelled);
  return writeFiltered(w, format, std::as_const(payload), fields, jq, cancelled);
}

}  // namespace lvc::output
