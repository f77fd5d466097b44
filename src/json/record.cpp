#include "json/record.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <simdjson.h>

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

// ---- Views: the decoder reads nlohmann's trees and simdjson's documents through one interface.

enum class Kind { Null, Bool, Int, Uint, Double, String, Array, Object };

class TreeView {
 public:
  explicit TreeView(const OJ& value) : v_(&value) {}
  Kind kind() const {
    switch (v_->type()) {
      case OJ::value_t::boolean: return Kind::Bool;
      case OJ::value_t::number_integer: return Kind::Int;
      case OJ::value_t::number_unsigned: return Kind::Uint;
      case OJ::value_t::number_float: return Kind::Double;
      case OJ::value_t::string: return Kind::String;
      case OJ::value_t::array: return Kind::Array;
      case OJ::value_t::object: return Kind::Object;
      default: return Kind::Null;
    }
  }
  std::string_view text() const { return v_->get_ref<const std::string&>(); }
  bool boolean() const { return v_->get<bool>(); }
  std::int64_t int64() const { return v_->get<std::int64_t>(); }
  std::uint64_t uint64() const { return v_->get<std::uint64_t>(); }
  double number() const { return v_->get<double>(); }
  bool empty() const { return v_->empty(); }
  template <class F>
  Problem elements(F&& f) const {
    for (const OJ& e : *v_) {
      if (auto p = f(TreeView(e))) return p;
    }
    return {};
  }
  template <class F>
  Problem members(F&& f) const {
    for (auto it = v_->begin(); it != v_->end(); ++it) {
      if (auto p = f(std::string_view(it.key()), TreeView(it.value()))) return p;
    }
    return {};
  }
  // A parsed tree holds each key once.
  bool hasRepeatedKey() const { return false; }
  OJ ordered() const { return *v_; }
  // Generic values print their object members in byte order at every depth, like any other map.
  OJ generic() const { return OJ(nlohmann::json(*v_)); }

 private:
  const OJ* v_;
};

class DomView {
 public:
  explicit DomView(simdjson::dom::element value) : e_(value) {}
  Kind kind() const {
    using T = simdjson::dom::element_type;
    switch (e_.type()) {
      case T::BOOL: return Kind::Bool;
      // nlohmann keeps non-negative integers unsigned; so do the values built here.
      case T::INT64: return int64() < 0 ? Kind::Int : Kind::Uint;
      case T::UINT64: return Kind::Uint;
      case T::DOUBLE: return Kind::Double;
      case T::STRING: return Kind::String;
      case T::ARRAY: return Kind::Array;
      case T::OBJECT: return Kind::Object;
      default: return Kind::Null;
    }
  }
  std::string_view text() const { return read<std::string_view>(); }
  bool boolean() const { return read<bool>(); }
  std::int64_t int64() const { return read<std::int64_t>(); }
  std::uint64_t uint64() const {
    return e_.type() == simdjson::dom::element_type::INT64 ? static_cast<std::uint64_t>(int64()) : read<std::uint64_t>();
  }
  double number() const { return read<double>(); }
  bool empty() const {
    if (e_.type() == simdjson::dom::element_type::ARRAY) {
      simdjson::dom::array a = array();
      return a.begin() == a.end();
    }
    simdjson::dom::object o = object();
    return o.begin() == o.end();
  }
  template <class F>
  Problem elements(F&& f) const {
    for (simdjson::dom::element e : array()) {
      if (auto p = f(DomView(e))) return p;
    }
    return {};
  }
  template <class F>
  Problem members(F&& f) const {
    for (auto field : object()) {
      if (auto p = f(field.key, DomView(field.value))) return p;
    }
    return {};
  }
  bool hasRepeatedKey() const {
    std::vector<std::string_view> keys;
    for (auto field : object()) keys.push_back(field.key);
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
  }
  // As nlohmann's parser builds it: a repeated member keeps its first place and its last value.
  OJ ordered() const { return build<OJ>(); }
  OJ generic() const { return OJ(build<nlohmann::json>()); }

 private:
  template <class J>
  J build() const {
    switch (kind()) {
      case Kind::Bool: return boolean();
      case Kind::Int: return int64();
      case Kind::Uint: return uint64();
      case Kind::Double: return number();
      case Kind::String: return std::string(text());
      case Kind::Array: {
        J out = J::array();
        elements([&](DomView e) -> Problem {
          out.push_back(e.build<J>());
          return {};
        });
        return out;
      }
      case Kind::Object: {
        J out = J::object();
        members([&](std::string_view key, DomView v) -> Problem {
          out[std::string(key)] = v.build<J>();
          return {};
        });
        return out;
      }
      default: return nullptr;
    }
  }
  // Called only once the kind is known.
  template <class T>
  T read() const {
    T value{};
    return e_.get(value) == simdjson::SUCCESS ? value : T{};
  }
  simdjson::dom::array array() const { return read<simdjson::dom::array>(); }
  simdjson::dom::object object() const { return read<simdjson::dom::object>(); }
  simdjson::dom::element e_;
};

// ---- Texts of decoding problems.

std::string quoted(std::string_view text) {
  return OJ(std::string(text)).dump(-1, ' ', false, OJ::error_handler_t::replace);
}

template <class V>
std::string describe(const V& v) {
  switch (v.kind()) {
    case Kind::Object: return "object";
    case Kind::Array: return "array";
    case Kind::String: return "string";
    case Kind::Bool: return "bool";
    case Kind::Null: return "null";
    default: return "number " + v.ordered().dump();
  }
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

template <class V>
Problem mismatch(const V& v, const Where& w, const std::string& type) {
  return "json: cannot unmarshal " + describe(v) + " into field " + w.text() + " of type " + type;
}

// ---- Field values. A slot holds a member's value and whether omit-when-empty would drop it. A slot no
// member wrote holds a discarded value until the record is assembled, so that a row of a large listing
// builds each zero value only when it is needed.

struct Slot {
  OJ value = OJ(OJ::value_t::discarded);
  bool empty = true;
};

OJ zeroRecord(const RecordSpec* spec);
template <class V>
struct LeftRows;
template <class V>
Decoded decodeObject(const RecordSpec& spec, const V& object, const std::string& path,
                     LeftRows<V>* left = nullptr);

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

bool isNumber(Kind k) { return k == Kind::Int || k == Kind::Uint || k == Kind::Double; }

template <class V>
std::optional<std::int64_t> exactInt(const V& v) {
  if (v.kind() == Kind::Int) return v.int64();
  if (v.kind() != Kind::Uint) return std::nullopt;
  auto u = v.uint64();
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

template <class V>
Problem decodeFlex(const V& v, const Where& w, Slot& s) {
  std::optional<std::int64_t> n;
  if (isNumber(v.kind())) {
    n = exactInt(v);
  } else if (v.kind() == Kind::String) {
    std::string_view text = v.text();
    if (!isNumberLiteral(text)) return "json: invalid number literal " + quoted(text) + " for field " + w.text();
    n = parseDecimal(text);
  } else if (v.kind() != Kind::Null) {
    return mismatch(v, w, kindName(w.field));
  }
  s = intSlot(n.value_or(0));
  return {};
}

// A typed decoder leaves a scalar untouched on null.
template <class V>
Problem decodeScalar(const V& v, const Where& w, Slot& s) {
  if (v.kind() == Kind::Null) return {};
  switch (w.field.kind) {
    case FieldKind::Text:
      if (v.kind() != Kind::String) break;
      s = {std::string(v.text()), v.text().empty()};
      return {};
    case FieldKind::Bool:
      if (v.kind() != Kind::Bool) break;
      s = {v.boolean(), !v.boolean()};
      return {};
    case FieldKind::Double:
      if (!isNumber(v.kind())) break;
      s = {v.number(), v.number() == 0};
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
template <class V>
void decodeEmbedded(const V& v, Slot& s) {
  if (v.kind() != Kind::String) {
    s = v.kind() == Kind::Null ? Slot{"", true} : Slot{v.ordered(), false};
    return;
  }
  std::string_view content = trimSpace(v.text());
  if (content.empty()) {
    s = {"", true};
    return;
  }
  auto inner = parseDocument(content);
  s = {inner ? std::move(*inner) : OJ(std::string(content)), false};
}

template <class V>
Problem stringElement(const V& e, const Where& w, OJ& out) {
  if (e.kind() != Kind::String && e.kind() != Kind::Null) return mismatch(e, w, "string");
  out = e.kind() == Kind::Null ? OJ("") : OJ(std::string(e.text()));
  return {};
}

template <class V, class F>
Problem eachElement(const V& array, F&& element, OJ& out) {
  out = OJ::array();
  return array.elements([&](const V& e) -> Problem {
    OJ item;
    if (auto p = element(e, item)) return p;
    out.push_back(std::move(item));
    return {};
  });
}

// Map members print in byte order of their keys; a repeated key keeps its last value.
template <class V, class F>
Problem eachMember(const V& object, F&& element, OJ& out) {
  std::map<std::string, OJ, std::less<>> sorted;
  auto p = object.members([&](std::string_view key, const V& value) -> Problem {
    OJ item;
    if (auto p = element(value, item)) return p;
    sorted.insert_or_assign(std::string(key), std::move(item));
    return {};
  });
  if (p) return p;
  out = OJ::object();
  for (auto& [key, item] : sorted) out[key] = std::move(item);
  return {};
}

template <class V>
Problem textListElement(const V& e, const Where& w, OJ& out) {
  if (e.kind() == Kind::Null) {
    out = nullptr;
    return {};
  }
  if (e.kind() != Kind::Array) return mismatch(e, w, "list of strings");
  return eachElement(e, [&](const V& x, OJ& o) { return stringElement(x, w, o); }, out);
}

template <class V>
Problem recordElement(const V& e, const Where& w, OJ& out) {
  if (e.kind() == Kind::Null) {
    out = zeroRecord(w.field.record);
    return {};
  }
  if (e.kind() != Kind::Object) return mismatch(e, w, "record " + w.field.record->name);
  auto decoded = decodeObject(*w.field.record, e, w.text());
  if (!decoded) return decoded.error();
  out = std::move(*decoded);
  return {};
}

template <class V>
Problem elementOf(const V& e, const Where& w, OJ& out) {
  switch (w.field.kind) {
    case FieldKind::TextList:
    case FieldKind::TextMap:
    case FieldKind::FlexStringMap: return stringElement(e, w, out);
    case FieldKind::TextListMap: return textListElement(e, w, out);
    case FieldKind::RecordList:
    case FieldKind::RecordMap: return recordElement(e, w, out);
    case FieldKind::AnyList: out = e.generic(); return {};
    default: out = e.ordered(); return {};
  }
}

// Lists and maps: null leaves them absent, anything but the right container is a mismatch.
template <class V>
Problem decodeContainer(const V& v, const Where& w, Slot& s, bool isList) {
  if (v.kind() == Kind::Null) {
    s = {nullptr, true};
    return {};
  }
  if (v.kind() != (isList ? Kind::Array : Kind::Object)) return mismatch(v, w, kindName(w.field));
  auto element = [&](const V& e, OJ& out) { return elementOf(e, w, out); };
  if (auto p = isList ? eachElement(v, element, s.value) : eachMember(v, element, s.value)) return p;
  s.empty = v.empty();
  return {};
}

template <class V>
Problem decodeFlexStringMap(const V& v, const Where& w, Slot& s) {
  if (v.kind() == Kind::Null || (v.kind() == Kind::Array && v.empty())) {
    s = {OJ::object(), true};
    return {};
  }
  return decodeContainer(v, w, s, false);
}

template <class V>
Problem decodeNested(const V& v, const Where& w, Slot& s) {
  if (w.field.record == nullptr) return "json: field " + w.text() + " lacks its record table";
  if (w.field.kind == FieldKind::RecordList) return decodeContainer(v, w, s, true);
  if (w.field.kind == FieldKind::RecordMap) return decodeContainer(v, w, s, false);
  if (v.kind() == Kind::Null) {
    if (w.field.kind == FieldKind::OptionalRecord) s = {nullptr, true};
    return {};
  }
  s.empty = false;
  return recordElement(v, w, s.value);
}

template <class V>
Problem decodeMember(const V& v, const Where& w, Slot& s) {
  switch (w.field.kind) {
    case FieldKind::FlexInt:
    case FieldKind::FlexInt64: return decodeFlex(v, w, s);
    case FieldKind::FlexStringMap: return decodeFlexStringMap(v, w, s);
    case FieldKind::EmbeddedJSON: decodeEmbedded(v, s); return {};
    case FieldKind::RawJSON: s = {v.ordered(), false}; return {};
    case FieldKind::Any: s = {v.generic(), v.kind() == Kind::Null}; return {};
    case FieldKind::Object:
      if (v.kind() != Kind::Object && v.kind() != Kind::Null) return mismatch(v, w, kindName(w.field));
      s = v.kind() == Kind::Null ? Slot{nullptr, true} : Slot{v.generic(), v.empty()};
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
std::optional<size_t> fieldIndex(const RecordSpec& spec, std::string_view key) {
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
  out.get_ref<OJ::object_t&>().reserve(spec.fields.size());
  for (size_t i = 0; i < spec.fields.size(); ++i) {
    if (slots[i].value.is_discarded()) slots[i] = zeroSlot(spec.fields[i]);
    if (spec.fields[i].omitEmpty && slots[i].empty) continue;
    out[spec.fields[i].key] = std::move(slots[i].value);
  }
  return out;
}

OJ zeroRecord(const RecordSpec* spec) {
  if (spec == nullptr) return OJ::object();
  std::vector<Slot> slots(spec->fields.size());
  return assemble(*spec, slots);
}

// A repeated key is read the lenient way, which sees it once, in its first place with its last value (so a
// key differing only in case between the two keeps or loses the last word accordingly).
constexpr const char* kRepeatedKey = "json: repeated key";

// The member of a record whose rows a listing decodes later: its field, and the body's list if the member
// holds a non-empty one (the last member naming the field decides, as it does for any member).
template <class V>
struct LeftRows {
  size_t field;
  std::optional<V> list;
};

template <class V>
Decoded decodeObject(const RecordSpec& spec, const V& object, const std::string& path, LeftRows<V>* left) {
  if (object.hasRepeatedKey()) return std::unexpected(kRepeatedKey);
  std::vector<Slot> slots(spec.fields.size());
  auto p = object.members([&](std::string_view key, const V& value) -> Problem {
    auto i = fieldIndex(spec, key);
    if (!i) return {};
    if (left != nullptr && *i == left->field) {
      left->list.reset();
      if (value.kind() == Kind::Array && !value.empty()) {
        left->list = value;
        slots[*i] = {OJ::array(), false};
        return {};
      }
    }
    return decodeMember(value, Where{path, spec.fields[*i]}, slots[*i]);
  });
  if (p) return std::unexpected(*p);
  return assemble(spec, slots);
}

template <class V>
Decoded decodeRecordIn(const RecordSpec& spec, const V& value) {
  if (value.kind() == Kind::Null) return zeroRecord(&spec);
  if (value.kind() != Kind::Object) {
    return std::unexpected("json: cannot unmarshal " + describe(value) + " into record " + spec.name);
  }
  return decodeObject(spec, value, spec.name);
}

template <class V>
Decoded decodeValueIn(const FieldSpec& shape, const V& value) {
  static const std::string top;
  Slot slot = zeroSlot(shape);
  if (auto p = decodeMember(value, Where{top, shape}, slot)) return std::unexpected(*p);
  return std::move(slot.value);
}

std::string exceptionText(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  auto close = what.find("] ");
  return "json: " + std::string(close == std::string_view::npos ? what : what.substr(close + 2));
}

}  // namespace

// simdjson reads the text once at GB/s; what it refuses (invalid UTF-8, lone surrogates, nesting past its
// limit, anything not JSON) goes the lenient way, which also words the errors. The parser lives only
// while it parses: its index of the text is as large as the parsed document, and is not needed after.
struct Document::Impl {
  std::string_view text;
  simdjson::dom::document document;
  simdjson::dom::element root;
  bool parsed = false;
};

Document::Document(std::string_view text, std::size_t capacity) : impl_(std::make_unique<Impl>()) {
  impl_->text = text;
  simdjson::dom::parser parser;
  if (parser.allocate(text.size(), kMaxDepth) != simdjson::SUCCESS) return;
  const bool padded = capacity >= text.size() + simdjson::SIMDJSON_PADDING;
  auto root = parser.parse_into_document(impl_->document, text.data(), text.size(), !padded);
  if (root.error() != simdjson::SUCCESS) return;
  impl_->root = root.value_unsafe();
  impl_->parsed = true;
}

Document::Document(const std::string& text) : Document(std::string_view(text), text.capacity()) {}

Document::~Document() = default;

namespace {

// The fast reading when there is one and it succeeds; otherwise the lenient reading, which words every
// problem (and sees a repeated key once, as it is last given).
template <class Read>
Decoded readEither(const simdjson::dom::element* fast, std::string_view text, Read read) {
  if (fast != nullptr) {
    if (auto decoded = read(DomView(*fast))) return decoded;
  }
  auto document = parseDocument(text);
  if (!document) return document;
  return read(TreeView(*document));
}

}  // namespace

Decoded Document::decodeRecord(const RecordSpec& spec) const {
  return readEither(impl_->parsed ? &impl_->root : nullptr, impl_->text,
                    [&](const auto& value) { return decodeRecordIn(spec, value); });
}

Decoded Document::decodeValue(const FieldSpec& shape) const {
  return readEither(impl_->parsed ? &impl_->root : nullptr, impl_->text,
                    [&](const auto& value) { return decodeValueIn(shape, value); });
}

namespace {

// The first field named in keys that is a list of records.
std::optional<size_t> rowListField(const RecordSpec& spec, std::span<const std::string_view> keys) {
  for (std::string_view key : keys) {
    for (size_t i = 0; i < spec.fields.size(); ++i) {
      if (spec.fields[i].key == key && spec.fields[i].kind == FieldKind::RecordList) return i;
    }
  }
  return std::nullopt;
}

// Rows sit two levels down in the whole body: their documents nest at most this deep for it to parse.
constexpr int kMaxRowDepth = kMaxDepth - 2;
static_assert(kParsePadding == simdjson::SIMDJSON_PADDING);

// The text of one element of a list, as the body holds it.
simdjson::error_code elementText(simdjson::ondemand::value& element, std::string_view& text) {
  simdjson::ondemand::json_type type;
  if (auto e = element.type().get(type)) return e;
  if (type == simdjson::ondemand::json_type::object) {
    simdjson::ondemand::object object;
    if (auto e = element.get_object().get(object)) return e;
    return object.raw_json().get(text);
  }
  if (type == simdjson::ondemand::json_type::array) {
    simdjson::ondemand::array array;
    if (auto e = element.get_array().get(array)) return e;
    return array.raw_json().get(text);
  }
  text = element.raw_json_token();
  return simdjson::SUCCESS;
}

// The texts of the list's elements, each followed by nothing but white space and a comma up to the next.
simdjson::error_code elementTexts(simdjson::ondemand::value& value, std::vector<std::string_view>& texts) {
  simdjson::ondemand::array array;
  if (auto e = value.get_array().get(array)) return e;
  for (auto item : array) {
    simdjson::ondemand::value element;
    if (auto e = std::move(item).get(element)) return e;
    std::string_view text;
    if (auto e = elementText(element, text)) return e;
    if (!texts.empty()) {
      const char* end = texts.back().data() + texts.back().size();
      std::string_view between(end, static_cast<size_t>(text.data() - end));
      auto comma = between.find_first_not_of(" \t\r\n");
      if (comma == std::string_view::npos || between[comma] != ',' ||
          between.find_first_not_of(" \t\r\n", comma + 1) != std::string_view::npos) {
        return simdjson::TAPE_ERROR;
      }
    }
    texts.push_back(text);
  }
  return simdjson::SUCCESS;
}

// Cuts the texts of the rows out of a body: each non-empty list under the row field, in the order of the
// body, goes to lists, and rest gets the body with each such list's rows replaced by the list's number.
// Only finds the lists: what lies around them is parsed as the rest, the rows one by one.
bool cutRows(const std::string& text, const RecordSpec& spec, size_t field, std::string& rest,
             std::vector<std::vector<std::string_view>>& lists) {
  simdjson::ondemand::parser parser(text.size());
  simdjson::ondemand::document doc;
  simdjson::ondemand::object root;
  if (parser.iterate(simdjson::padded_string_view(text.data(), text.size(), text.capacity())).get(doc) ||
      doc.get_object().get(root)) {
    return false;
  }
  size_t copied = 0;
  for (auto member : root) {
    simdjson::ondemand::field f;
    std::string_view key;
    simdjson::ondemand::json_type type;
    if (std::move(member).get(f) || f.unescaped_key().get(key)) return false;
    if (fieldIndex(spec, key) != field) continue;
    if (f.value().type().get(type)) return false;
    if (type != simdjson::ondemand::json_type::array) continue;
    std::vector<std::string_view> rows;
    if (elementTexts(f.value(), rows)) return false;
    if (rows.empty()) continue;
    rest.append(text, copied, static_cast<size_t>(rows.front().data() - text.data()) - copied);
    rest += std::to_string(lists.size());
    copied = static_cast<size_t>(rows.back().data() + rows.back().size() - text.data());
    lists.push_back(std::move(rows));
  }
  rest.append(text, copied);
  return !lists.empty();
}

// The longest row, when every row parses on its own.
std::optional<size_t> longestRow(const std::vector<std::vector<std::string_view>>& lists) {
  size_t longest = 0;
  for (const auto& list : lists) {
    for (std::string_view row : list) longest = std::max(longest, row.size());
  }
  simdjson::dom::parser parser;
  if (parser.allocate(longest, kMaxRowDepth) != simdjson::SUCCESS) return std::nullopt;
  for (const auto& list : lists) {
    for (std::string_view row : list) {
      if (parser.parse(row.data(), row.size(), false).error() != simdjson::SUCCESS) return std::nullopt;
    }
  }
  return longest;
}

}  // namespace

std::unique_ptr<const SplitBody> SplitBody::make(const std::string& text, const RecordSpec& spec,
                                                 std::span<const std::string_view> keys) {
  auto field = rowListField(spec, keys);
  if (!field || text.capacity() < text.size() + kParsePadding) return nullptr;
  std::unique_ptr<SplitBody> split(new SplitBody());
  split->spec_ = &spec;
  split->field_ = *field;
  if (!cutRows(text, spec, *field, split->restText_, split->lists_)) return nullptr;
  split->rest_ = std::make_unique<Document>(split->restText_);
  auto longest = longestRow(split->lists_);
  if (!split->rest_->impl_->parsed || !longest) return nullptr;
  split->longest_ = *longest;
  return split;
}

// Each row as the whole record's decoding gives it: the same element decoder, under the same path.
std::optional<std::string> SplitBody::eachRow(size_t list, const Listing::Take& take) const {
  simdjson::dom::parser parser;
  if (parser.allocate(longest_, kMaxRowDepth) != simdjson::SUCCESS) return "json: out of memory";
  const FieldSpec& field = spec_->fields[field_];
  for (std::string_view text : lists_[list]) {
    simdjson::dom::element element;
    if (parser.parse(text.data(), text.size(), false).get(element) != simdjson::SUCCESS) {
      return "json: row does not parse";
    }
    OJ row;
    if (auto p = recordElement(DomView(element), Where{spec_->name, field}, row)) return p;
    if (!take(std::move(row))) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Listing> SplitBody::listing() const {
  LeftRows<DomView> left{field_, std::nullopt};
  auto head = decodeObject(*spec_, DomView(rest_->impl_->root), spec_->name, &left);
  if (!head || !left.list) return std::nullopt;
  // The list the rest holds in the rows' place is the number of the rows' list.
  std::optional<size_t> number;
  left.list->elements([&](const DomView& e) -> Problem {
    if (e.kind() == Kind::Uint && e.uint64() < lists_.size()) number = e.uint64();
    return {};
  });
  if (!number) return std::nullopt;
  return Listing{std::move(*head), spec_->fields[field_].key,
                 [this, list = *number](const Listing::Take& take) { return eachRow(list, take); }};
}

Decoded parseDocument(std::string_view text) {
  auto lenient = lenientText(text);
  if (!lenient) return std::unexpected(lenient.error());
  try {
    return OJ::parse(*lenient);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(exceptionText(e));
  }
}

Decoded decodeRecordValue(const RecordSpec& spec, const OJ& value) { return decodeRecordIn(spec, TreeView(value)); }

Decoded decodeRecordValue(const RecordSpec& spec, const nlohmann::json& value) {
  return decodeRecordValue(spec, OJ(value));
}

Decoded decodeRecord(const RecordSpec& spec, std::string_view text) { return Document(text).decodeRecord(spec); }

Decoded decodeValue(const FieldSpec& shape, std::string_view text) { return Document(text).decodeValue(shape); }

}  // namespace lvc::json
