#include "json/record.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

namespace lvc::json {

std::string describe(const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case nlohmann::ordered_json::value_t::object: return "object";
    case nlohmann::ordered_json::value_t::array: return "array";
    case nlohmann::ordered_json::value_t::string: return "string";
    case nlohmann::ordered_json::value_t::boolean: return "bool";
    case nlohmann::ordered_json::value_t::null: return "null";
    default: return "number " + v.dump();
  }
}

bool equalFoldASCII(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

namespace {

using OJ = nlohmann::ordered_json;
using Problem = std::optional<std::string>;  // the decoding problem, or none

constexpr int kMaxDepth = 10000;

// ---- Lenient text: what a typed decoder accepts inside strings but nlohmann rejects.

struct Rune {
  char32_t code = 0;
  size_t length = 0;  // 0: malformed
};

Rune decodeRune(std::string_view s, size_t i) {
  auto byte = [&](size_t k) -> char32_t { return static_cast<unsigned char>(s[k]); };
  char32_t c = byte(i);
  if (c < 0x80) return {c, 1};
  size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {};
  char32_t code = c & (0x7Fu >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kMin[len] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, len};
}

std::optional<char32_t> hex4(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(s.data() + i, s.data() + i + 4, value, 16);
  if (ec != std::errc{} || end != s.data() + i + 4) return std::nullopt;
  return value;
}

bool inRange(std::optional<char32_t> unit, char32_t lo, char32_t hi) { return unit && *unit >= lo && *unit <= hi; }

// Copies the escape at s[i] and returns its length; an unpaired surrogate becomes \ufffd.
size_t copyEscape(std::string_view s, size_t i, std::string& out) {
  auto unit = s.size() > i + 1 && s[i + 1] == 'u' ? hex4(s, i + 2) : std::nullopt;
  if (!inRange(unit, 0xD800, 0xDFFF)) {
    size_t n = std::min<size_t>(2, s.size() - i);
    out.append(s.substr(i, n));
    return n;
  }
  bool paired = *unit <= 0xDBFF && s.substr(i + 6, 2) == "\\u" && inRange(hex4(s, i + 8), 0xDC00, 0xDFFF);
  out += paired ? s.substr(i, 12) : "\\ufffd";
  return paired ? 12 : 6;
}

// Copies one unit of string content at s[i]; each byte of malformed UTF-8 becomes U+FFFD.
size_t copyStringUnit(std::string_view s, size_t i, std::string& out) {
  if (s[i] == '\\') return copyEscape(s, i, out);
  Rune r = decodeRune(s, i);
  out += r.length == 0 ? "\xEF\xBF\xBD" : s.substr(i, r.length);
  return r.length == 0 ? 1 : r.length;
}

// Rewrites string contents the typed decoder would accept, and bounds nesting so that the recursive
// passes over a document (decoding, generic copies, encoding) stay well within the stack.
std::expected<std::string, std::string> lenientText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool inString = false;
  int depth = 0;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (inString && c != '"') {
      i += copyStringUnit(s, i, out);
      continue;
    }
    // nlohmann stops at a NUL byte as if the text ended there.
    if (c == '\0') return std::unexpected("json: invalid character '\\x00' outside a string");
    if (c == '"') inString = !inString;
    if ((c == '[' || c == '{') && ++depth > kMaxDepth) return std::unexpected("json: exceeded max depth");
    if (c == ']' || c == '}') --depth;
    out += c;
    ++i;
  }
  return out;
}

// ---- Texts of decoding problems.

std::string quoted(const std::string& text) {
  return OJ(text).dump(-1, ' ', false, OJ::error_handler_t::replace);
}


std::string kindName(const FieldSpec& f) {
  static constexpr const char* kNames[] = {
      "string", "int", "int64", "bool", "number", "FlexInt", "FlexInt64", "FlexStringMap", "EmbeddedJSON",
      "raw JSON", "any", "object", "list of strings", "map of strings", "map of string lists",
      "map of raw JSON", "list", "record", "list of records", "map of records", "record"};
  static_assert(std::size(kNames) == static_cast<size_t>(FieldKind::OptionalRecord) + 1);
  std::string name = kNames[static_cast<size_t>(f.kind)];
  return f.record != nullptr ? name + " " + f.record->name : name;
}

struct Where {
  const std::string& parent;
  const FieldSpec& field;
  std::string text() const { return parent.empty() ? field.key : parent + "." + field.key; }
};

Problem mismatch(const OJ& v, const Where& w, const std::string& type) {
  return "json: cannot unmarshal " + describe(v) + " into field " + w.text() + " of type " + type;
}

// ---- Field values. A slot holds a member's value and whether omit-when-empty would drop it.

struct Slot {
  OJ value;
  bool empty = true;
};

OJ zeroRecord(const RecordSpec* spec);
Decoded decodeObject(const RecordSpec& spec, const OJ& object, const std::string& path);

Slot zeroSlot(const FieldSpec& f) {
  switch (f.kind) {
    case FieldKind::Text:
    case FieldKind::EmbeddedJSON: return {"", true};
    case FieldKind::Int:
    case FieldKind::Int64:
    case FieldKind::FlexInt:
    case FieldKind::FlexInt64: return {std::int64_t{0}, true};
    case FieldKind::Bool: return {false, true};
    case FieldKind::Double: return {0.0, true};
    case FieldKind::Record: return {zeroRecord(f.record), false};
    default: return {nullptr, true};
  }
}

Slot intSlot(std::int64_t n) { return {n, n == 0}; }

std::optional<std::int64_t> exactInt(const OJ& v) {
  if (v.type() == OJ::value_t::number_integer) return v.get<std::int64_t>();
  if (v.type() != OJ::value_t::number_unsigned) return std::nullopt;
  auto u = v.get<std::uint64_t>();
  if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(u);
}

bool skipDigits(std::string_view s, size_t& i) {
  size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i > start;
}

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isNumberLiteral(std::string_view s) {
  size_t i = s.starts_with('-') ? 1 : 0;
  if (s.substr(i).starts_with('0')) {
    ++i;
  } else if (!skipDigits(s, i)) {
    return false;
  }
  if (i < s.size() && s[i] == '.' && !skipDigits(s, ++i)) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!skipDigits(s, i)) return false;
  }
  return i == s.size();
}

std::optional<std::int64_t> parseDecimal(std::string_view s) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return n;
}

Problem decodeFlex(const OJ& v, const Where& w, Slot& s) {
  std::optional<std::int64_t> n;
  if (v.is_number()) {
    n = exactInt(v);
  } else if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    if (!isNumberLiteral(text)) return "json: invalid number literal " + quoted(text) + " for field " + w.text();
    n = parseDecimal(text);
  } else if (!v.is_null()) {
    return mismatch(v, w, kindName(w.field));
  }
  s = intSlot(n.value_or(0));
  return {};
}

// A typed decoder leaves a scalar untouched on null.
Problem decodeScalar(const OJ& v, const Where& w, Slot& s) {
  if (v.is_null()) return {};
  switch (w.field.kind) {
    case FieldKind::Text:
      if (!v.is_string()) break;
      s = {v, v.get_ref<const std::string&>().empty()};
      return {};
    case FieldKind::Bool:
      if (!v.is_boolean()) break;
      s = {v, !v.get<bool>()};
      return {};
    case FieldKind::Double:
      if (!v.is_number()) break;
      s = {v.get<double>(), v.get<double>() == 0};
      return {};
    default:
      if (auto n = exactInt(v)) {
        s = intSlot(*n);
        return {};
      }
  }
  return mismatch(v, w, kindName(w.field));
}

bool isSpace(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view s) {
  size_t begin = 0;
  for (Rune r; begin < s.size() && (r = decodeRune(s, begin)).length > 0 && isSpace(r.code);) begin += r.length;
  size_t end = s.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    Rune r = decodeRune(s, start);
    if (r.length != end - start || !isSpace(r.code)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// A string is unwrapped: content that is JSON is kept as that value, other content as a trimmed string.
void decodeEmbedded(const OJ& v, Slot& s) {
  if (!v.is_string()) {
    s = v.is_null() ? Slot{"", true} : Slot{v, false};
    return;
  }
  std::string_view content = trimSpace(v.get_ref<const std::string&>());
  if (content.empty()) {
    s = {"", true};
    return;
  }
  auto inner = parseDocument(content);
  s = {inner ? std::move(*inner) : OJ(std::string(content)), false};
}

// Generic values print their object members in byte order at every depth, like any other map.
OJ generic(const OJ& v) { return OJ(nlohmann::json(v)); }

Problem stringElement(const OJ& e, const Where& w, OJ& out) {
  if (!e.is_string() && !e.is_null()) return mismatch(e, w, "string");
  out = e.is_null() ? OJ("") : e;
  return {};
}

template <class F>
Problem eachElement(const OJ& array, F&& element, OJ& out) {
  out = OJ::array();
  for (const OJ& e : array) {
    OJ item;
    if (auto p = element(e, item)) return p;
    out.push_back(std::move(item));
  }
  return {};
}

// Map members print in byte order of their keys.
template <class F>
Problem eachMember(const OJ& object, F&& element, OJ& out) {
  std::map<std::string, OJ> sorted;
  for (auto it = object.begin(); it != object.end(); ++it) {
    OJ item;
    if (auto p = element(it.value(), item)) return p;
    sorted[it.key()] = std::move(item);
  }
  out = OJ::object();
  for (auto& [key, item] : sorted) out[key] = std::move(item);
  return {};
}

Problem textListElement(const OJ& e, const Where& w, OJ& out) {
  if (e.is_null()) {
    out = nullptr;
    return {};
  }
  if (!e.is_array()) return mismatch(e, w, "list of strings");
  return eachElement(e, [&](const OJ& x, OJ& o) { return stringElement(x, w, o); }, out);
}

Problem recordElement(const OJ& e, const Where& w, OJ& out) {
  if (e.is_null()) {
    out = zeroRecord(w.field.record);
    return {};
  }
  if (!e.is_object()) return mismatch(e, w, "record " + w.field.record->name);
  auto decoded = decodeObject(*w.field.record, e, w.text());
  if (!decoded) return decoded.error();
  out = std::move(*decoded);
  return {};
}

Problem elementOf(const OJ& e, const Where& w, OJ& out) {
  switch (w.field.kind) {
    case FieldKind::TextList:
    case FieldKind::TextMap:
    case FieldKind::FlexStringMap: return stringElement(e, w, out);
    case FieldKind::TextListMap: return textListElement(e, w, out);
    case FieldKind::RecordList:
    case FieldKind::RecordMap: return recordElement(e, w, out);
    case FieldKind::AnyList: out = generic(e); return {};
    default: out = e; return {};
  }
}

// Lists and maps: null leaves them absent, anything but the right container is a mismatch.
Problem decodeContainer(const OJ& v, const Where& w, Slot& s, bool isList) {
  if (v.is_null()) {
    s = {nullptr, true};
    return {};
  }
  if (isList ? !v.is_array() : !v.is_object()) return mismatch(v, w, kindName(w.field));
  auto element = [&](const OJ& e, OJ& out) { return elementOf(e, w, out); };
  if (auto p = isList ? eachElement(v, element, s.value) : eachMember(v, element, s.value)) return p;
  s.empty = v.empty();
  return {};
}

Problem decodeFlexStringMap(const OJ& v, const Where& w, Slot& s) {
  if (v.is_null() || (v.is_array() && v.empty())) {
    s = {OJ::object(), true};
    return {};
  }
  return decodeContainer(v, w, s, false);
}

Problem decodeNested(const OJ& v, const Where& w, Slot& s) {
  if (w.field.record == nullptr) return "json: field " + w.text() + " lacks its record table";
  if (w.field.kind == FieldKind::RecordList) return decodeContainer(v, w, s, true);
  if (w.field.kind == FieldKind::RecordMap) return decodeContainer(v, w, s, false);
  if (v.is_null()) {
    if (w.field.kind == FieldKind::OptionalRecord) s = {nullptr, true};
    return {};
  }
  s.empty = false;
  return recordElement(v, w, s.value);
}

Problem decodeMember(const OJ& v, const Where& w, Slot& s) {
  switch (w.field.kind) {
    case FieldKind::FlexInt:
    case FieldKind::FlexInt64: return decodeFlex(v, w, s);
    case FieldKind::FlexStringMap: return decodeFlexStringMap(v, w, s);
    case FieldKind::EmbeddedJSON: decodeEmbedded(v, s); return {};
    case FieldKind::RawJSON: s = {v, false}; return {};
    case FieldKind::Any: s = {generic(v), v.is_null()}; return {};
    case FieldKind::Object:
      if (!v.is_object() && !v.is_null()) return mismatch(v, w, kindName(w.field));
      s = v.is_null() ? Slot{nullptr, true} : Slot{generic(v), v.empty()};
      return {};
    case FieldKind::TextList:
    case FieldKind::AnyList: return decodeContainer(v, w, s, true);
    case FieldKind::TextMap:
    case FieldKind::TextListMap:
    case FieldKind::RawJSONMap: return decodeContainer(v, w, s, false);
    case FieldKind::Record:
    case FieldKind::RecordList:
    case FieldKind::RecordMap:
    case FieldKind::OptionalRecord: return decodeNested(v, w, s);
    default: return decodeScalar(v, w, s);
  }
}


// The exact key first, then the first declared key that differs only in letter case.
std::optional<size_t> fieldIndex(const RecordSpec& spec, const std::string& key) {
  for (size_t i = 0; i < spec.fields.size(); ++i) {
    if (spec.fields[i].key == key) return i;
  }
  for (size_t i = 0; i < spec.fields.size(); ++i) {
    if (equalFoldASCII(spec.fields[i].key, key)) return i;
  }
  return std::nullopt;
}

OJ assemble(const RecordSpec& spec, std::vector<Slot>& slots) {
  OJ out = OJ::object();
  for (size_t i = 0; i < spec.fields.size(); ++i) {
    if (spec.fields[i].omitEmpty && slots[i].empty) continue;
    out[spec.fields[i].key] = std::move(slots[i].value);
  }
  return out;
}

std::vector<Slot> zeroSlots(const RecordSpec& spec) {
  std::vector<Slot> slots;
  slots.reserve(spec.fields.size());
  for (const auto& field : spec.fields) slots.push_back(zeroSlot(field));
  return slots;
}

OJ zeroRecord(const RecordSpec* spec) {
  if (spec == nullptr) return OJ::object();
  auto slots = zeroSlots(*spec);
  return assemble(*spec, slots);
}

Decoded decodeObject(const RecordSpec& spec, const OJ& object, const std::string& path) {
  auto slots = zeroSlots(spec);
  for (auto it = object.begin(); it != object.end(); ++it) {
    auto i = fieldIndex(spec, it.key());
    if (!i) continue;
    if (auto p = decodeMember(it.value(), Where{path, spec.fields[*i]}, slots[*i])) return std::unexpected(*p);
  }
  return assemble(spec, slots);
}

std::string exceptionText(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  auto close = what.find("] ");
  return "json: " + std::string(close == std::string_view::npos ? what : what.substr(close + 2));
}

}  // namespace

Decoded parseDocument(std::string_view text) {
  auto lenient = lenientText(text);
  if (!lenient) return std::unexpected(lenient.error());
  try {
    return OJ::parse(*lenient);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(exceptionText(e));
  }
}

Decoded decodeRecordValue(const RecordSpec& spec, const OJ& value) {
  if (value.is_null()) return zeroRecord(&spec);
  if (!value.is_object()) {
    return std::unexpected("json: cannot unmarshal " + describe(value) + " into record " + spec.name);
  }
  return decodeObject(spec, value, spec.name);
}

Decoded decodeRecordValue(const RecordSpec& spec, const nlohmann::json& value) {
  return decodeRecordValue(spec, OJ(value));
}

Decoded decodeRecord(const RecordSpec& spec, std::string_view text) {
  auto document = parseDocument(text);
  if (!document) return document;
  return decodeRecordValue(spec, *document);
}

Decoded decodeValue(const FieldSpec& shape, std::string_view text) {
  auto document = parseDocument(text);
  if (!document) return document;
  static const std::string top;
  Slot slot = zeroSlot(shape);
  if (auto p = decodeMember(*document, Where{top, shape}, slot)) return std::unexpected(*p);
  return std::move(slot.value);
}

}  // namespace lvc::json
