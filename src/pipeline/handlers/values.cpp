/*
 * Normalises parsed parameter values against their schema property and reports each change.
 * ParamValueHandler walks ctx.Params, looks each name up under the schema's "properties", and asks
 * normaliseValue for a replacement. normaliseValue dispatches on the property: an enum list first,
 * then the type, with date formats only for strings. Each helper returns nullopt when the value is
 * not text, cannot be read or would stay identical, so only real changes are recorded. A
 * correction stores both values through valueText and is tagged by classifyCorrection before the
 * parameter is overwritten.
 */
#include <charconv>
#include <cmath>

#include "pipeline/handlers/handlers.hpp"
#include "pipeline/handlers/text.hpp"
#include "text/text.hpp"

namespace lvc::pipeline::handlers {
namespace {

// Null unless the value holds exactly a std::string.
const std::string* textOf(const Value& v) { return std::any_cast<std::string>(&v); }

std::string memberText(const ValueMap& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return {};
  const std::string* s = textOf(it->second);
  // A missing key and a non-text value both read as empty, which matches no type or format below.
  return s ? *s : std::string();
}

const std::vector<Value>* enumList(const ValueMap& property) {
  auto it = property.find("enum");
  if (it == property.end()) return nullptr;
  const auto* list = std::any_cast<std::vector<Value>>(&it->second);
  // An empty enum list counts as absent, so the type rules apply instead.
  return list != nullptr && !list->empty() ? list : nullptr;
}

bool isDateFormat(const std::string& format) {
  return format == "date" || format == "datetime" || format == "date-time";
}

// Only text typed with grouping (or surrounding space) is converted; plain digits stay text.
template <class T>
std::optional<Value> normaliseGrouped(const Value& v, std::optional<T> (*parse)(std::string_view)) {
  const std::string* s = textOf(v);
  if (s == nullptr) return std::nullopt;
  std::string stripped = stripNumberGrouping(*s);
  // Text left unchanged by stripping had no grouping to remove, while "1_000" becomes "1000" and
  // is parsed.
  if (stripped == *s) return std::nullopt;
  auto n = parse(stripped);
  // When parse gives no value, the original text is kept.
  if (!n) return std::nullopt;
  return Value(*n);
}

// Shortest round-trip digits, in exponent form when the exponent is below -4 or at least 6.
std::string shortestDouble(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string text(buf, sci.ptr);
  // Scientific output such as "1.5e+06" always has an 'e' followed by the decimal exponent, which
  // is read here.
  int exp = std::stoi(text.substr(text.find('e') + 1));
  // 1500000.0 has exponent 6 and stays "1.5e+06"; 0.001 has exponent -3 and is reprinted as
  // "0.001".
  if (exp < -4 || exp >= 6) return text;
  auto fixed = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

}  // namespace

std::string stripNumberGrouping(std::string_view s) {
  std::string out;
  // Commas and underscores are dropped anywhere without checking group sizes, so "1,2,3" becomes
  // "123".
  for (char c : text::trim(s)) {
    if (c != ',' && c != '_') out += c;
  }
  return out;
}

std::optional<Value> normaliseBoolean(const Value& v) {
  const std::string* s = textOf(v);
  if (s == nullptr) return std::nullopt;
  // Letter case is ignored, so "Yes" and "ON" both become true; any other word leaves the value
  // unchanged.
  std::string word = lowerText(text::trim(*s));
  if (word == "true" || word == "yes" || word == "on" || word == "1") return Value(true);
  if (word == "false" || word == "no" || word == "off" || word == "0") return Value(false);
  return std::nullopt;
}

std::optional<Value> normaliseInteger(const Value& v) { return normaliseGrouped(v, text::parseInt64); }

std::optional<Value> normaliseNumber(const Value& v) { return normaliseGrouped(v, text::parseDouble); }

std::optional<Value> normaliseEnum(const Value& v, const std::vector<Value>& allowed) {
  const std::string* s = textOf(v);
  if (s == nullptr) return std::nullopt;
  std::string typed = lowerText(text::trim(*s));
  const std::string* match = nullptr;
  int matches = 0;
  for (const Value& entry : allowed) {
    const std::string* e = textOf(entry);
    // Entries are compared lower-cased; non-text entries are skipped.
    if (e != nullptr && lowerText(*e) == typed) {
      match = e;
      ++matches;
    }
  }
  // Two entries differing only in case leave the choice ambiguous, so nothing changes; a typed
  // text already equal to its entry needs no change either.
  if (matches != 1 || *match == *s) return std::nullopt;
  return Value(*match);
}

std::optional<Value> normaliseValue(const Value& v, const ValueMap& property) {
  // The enum check comes first, so an enum property is never read as a number, boolean or date,
  // whatever its type.
  if (const auto* list = enumList(property)) return normaliseEnum(v, *list);
  std::string type = memberText(property, "type");
  std::string format = memberText(property, "format");
  if (type == "number") return normaliseNumber(v);
  // Date formats apply only to string properties; a date format under another type gets that
  // type's rule or none.
  if (type == "string" && isDateFormat(format)) return normaliseDate(v, format);
  if (type == "boolean") return normaliseBoolean(v);
  if (type == "integer") return normaliseInteger(v);
  return std::nullopt;
}

std::string classifyCorrection(const ValueMap& property) {
  if (enumList(property) != nullptr) return "enum";
  std::string type = memberText(property, "type");
  if (type == "boolean") return "boolean";
  // Integer and number share the kind "number"; here a date format is recognised without requiring
  // type "string".
  if (type == "integer" || type == "number") return "number";
  if (isDateFormat(memberText(property, "format"))) return "date";
  return "value";
}

std::string valueText(const Value& v) {
  if (const std::string* s = textOf(v)) return *s;
  if (const bool* b = std::any_cast<bool>(&v)) return *b ? "true" : "false";
  if (const auto* i = std::any_cast<std::int64_t>(&v)) return std::to_string(*i);
  // Any other held type, or an empty Value, gives empty text.
  if (const double* d = std::any_cast<double>(&v)) return shortestDouble(*d);
  return {};
}

Status ParamValueHandler::handle(Context& ctx) {
  // Every path returns nullptr; an empty parameter map or schema leaves nothing to compare.
  if (ctx.Params.empty() || ctx.Schema.empty()) return nullptr;
  auto it = ctx.Schema.find("properties");
  const auto* properties = it == ctx.Schema.end() ? nullptr : std::any_cast<ValueMap>(&it->second);
  if (properties == nullptr) return nullptr;
  // Values are replaced in place through the binding; names absent from the schema, or described
  // by something other than a ValueMap, are skipped.
  for (auto& [name, value] : ctx.Params) {
    auto prop = properties->find(name);
    if (prop == properties->end()) continue;
    const auto* description = std::any_cast<ValueMap>(&prop->second);
    if (description == nullptr) continue;
    std::optional<Value> fixed = normaliseValue(value, *description);
    if (!fixed) continue;
    // Recorded before value is overwritten, so Original still holds the typed text.
    ctx.addCorrection({.Handler = this->name(), .phase = Phase::PostParse, .Field = name,
                       .Original = valueText(value), .Corrected = valueText(*fixed),
                       .Kind = classifyCorrection(*description)});
    value = std::move(*fixed);
  }
  return nullptr;
}

}  // namespace lvc::pipeline::handlers
