/*
 * Encodes plain and member-ordered nlohmann JSON values as JSON text, with its own string escaping
 * and shortest-form number printing, compact or indented and optionally HTML-escaped. encodeValue
 * dispatches on the value's type, and encodeObject and encodeArray recurse through it one level
 * deeper each time. A Spill travels through every call: once the text reaches 64 KiB it goes to a
 * BlockWriter and the buffer is cleared, and a refusal from the writer ends the walk early. The
 * checked entry points first look for NaN or infinity and return an error text without writing
 * anything. encodeListingInBlocks writes one member's list from a RowFeed instead of the object's
 * own value.
 */
#include "json/writer.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace lvc::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is malformed.
size_t validUtf8Length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  // The lead byte sets the length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3 and 11110xxx 4, while
  // a stray continuation byte or a lead of F8 and above gives 0.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  // Leads C0 and C1 can only spell values below 0x80.
  if (len == 2 && c < 0xC2) return 0;  // overlong
  if (len == 3) {
    unsigned code = ((c & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
    // E0 80 80 decodes to 0, below 0x800 and so overlong; ED A0 80 decodes to 0xD800, a surrogate;
    // both are rejected.
    if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  }
  if (len == 4) {
    unsigned code = ((c & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) | ((byte(i + 2) & 0x3Fu) << 6) |
                    (byte(i + 3) & 0x3Fu);
    // F4 90 80 80 decodes to 0x110000, past the last code point.
    if (code < 0x10000 || code > 0x10FFFF) return 0;
  }
  return len;
}

// Hands the text written so far to its reader once it fills a block, so a large document never exists whole.
struct Spill {
  static constexpr std::size_t kBlock = 64 * 1024;
  const BlockWriter* write = nullptr;
  bool stopped = false;
  // The buffer is cleared even when the writer refuses, and once stopped is set every later check
  // does nothing; loops test stopped to end early.
  void check(std::string& out) {
    if (write == nullptr || stopped || out.size() < kBlock) return;
    stopped = !(*write)(out);
    out.clear();
  }
};

template <class J>
void encodeValue(std::string& out, const J& v, const WriteOptions& o, int depth, Spill& spill);

void newlineIndent(std::string& out, const WriteOptions& o, int depth) {
  // With indent 0 or less the output is compact; depth 2 at indent 2 starts a new line with four
  // spaces.
  if (o.indent <= 0) return;
  out += '\n';
  out.append(static_cast<size_t>(depth * o.indent), ' ');
}

// The member of an object whose list is written from a row feed instead of the object's own value.
struct FedList {
  std::string_view key;
  const RowFeed& rows;
};

// The rows as encodeArray writes a list.
void encodeFed(std::string& out, const RowFeed& rows, const WriteOptions& o, int depth, Spill& spill) {
  out += '[';
  bool first = true;
  // Returning false tells the feed to stop once the writer has refused a block; a feed with no
  // rows writes "[]" with no line break inside.
  rows([&](const nlohmann::ordered_json& row) {
    if (!first) out += ',';
    first = false;
    newlineIndent(out, o, depth + 1);
    encodeValue(out, row, o, depth + 1, spill);
    spill.check(out);
    return !spill.stopped;
  });
  if (!first) newlineIndent(out, o, depth);
  out += ']';
}

template <class J>
void encodeObject(std::string& out, const J& v, const WriteOptions& o, int depth, Spill& spill,
                  const FedList* fed = nullptr) {
  if (v.empty()) {
    out += "{}";
    return;
  }
  out += '{';
  bool first = true;
  for (auto it = v.begin(); it != v.end() && !spill.stopped; ++it) {
    if (!first) out += ',';
    first = false;
    newlineIndent(out, o, depth + 1);
    appendQuoted(out, it.key(), o.escapeHTML);
    out += o.indent > 0 ? ": " : ":";
    // Only the matching member takes its rows from the feed, and the object's own value for that
    // key is never read.
    if (fed != nullptr && it.key() == fed->key) {
      encodeFed(out, fed->rows, o, depth + 1, spill);
    } else {
      encodeValue(out, it.value(), o, depth + 1, spill);
    }
    // Checking after each whole member lets a block run past 64 KiB by up to one member's text.
    spill.check(out);
  }
  newlineIndent(out, o, depth);
  out += '}';
}

template <class J>
void encodeArray(std::string& out, const J& v, const WriteOptions& o, int depth, Spill& spill) {
  if (v.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  bool first = true;
  for (const auto& item : v) {
    if (spill.stopped) break;
    if (!first) out += ',';
    first = false;
    newlineIndent(out, o, depth + 1);
    encodeValue(out, item, o, depth + 1, spill);
    spill.check(out);
  }
  newlineIndent(out, o, depth);
  out += ']';
}

template <class J>
void encodeValue(std::string& out, const J& v, const WriteOptions& o, int depth, Spill& spill) {
  using T = nlohmann::detail::value_t;
  switch (v.type()) {
    case T::object: encodeObject(out, v, o, depth, spill); break;
    case T::array: encodeArray(out, v, o, depth, spill); break;
    case T::string: appendQuoted(out, v.template get_ref<const std::string&>(), o.escapeHTML); break;
    case T::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    // Signed and unsigned integers are printed separately so values above the int64 range keep
    // their exact digits.
    case T::number_integer: out += std::to_string(v.template get<std::int64_t>()); break;
    case T::number_unsigned: out += std::to_string(v.template get<std::uint64_t>()); break;
    // formatDouble prints NaN and infinity as null, which is what the unchecked encode calls write
    // for them.
    case T::number_float: out += formatDouble(v.template get<double>()); break;
    default: out += "null"; break;  // null, discarded and binary values have no JSON text
  }
}

template <class J>
std::string encodeDocument(const J& value, const WriteOptions& options, Spill& spill) {
  // With a writer this returns only the text left after the last full block; with Spill none it is
  // the whole document.
  std::string out;
  encodeValue(out, value, options, 0, spill);
  if (options.trailingNewline) out += '\n';
  return out;
}

template <class J>
std::string encodeDocument(const J& value, const WriteOptions& options) {
  Spill none;
  return encodeDocument(value, options, none);
}

// The text of the first number JSON cannot carry, or null when there is none.
template <class J>
const char* unsupportedNumber(const J& v) {
  // The search is depth-first and stops at the first match in member order; iterating an object
  // visits its values.
  if (v.is_number_float()) {
    double d = v.template get<double>();
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
    return nullptr;
  }
  if (!v.is_structured()) return nullptr;
  for (const auto& item : v) {
    if (const char* bad = unsupportedNumber(item)) return bad;
  }
  return nullptr;
}

template <class J>
std::expected<bool, std::string> encodeInBlocks(const J& value, const WriteOptions& options,
                                                       const BlockWriter& write) {
  if (const char* bad = unsupportedNumber(value)) {
    return std::unexpected(std::string("json: unsupported value: ") + bad);
  }
  Spill spill{&write};
  std::string rest = encodeDocument(value, options, spill);
  // False rather than an error when the writer refuses any block; an empty remainder is never
  // handed to the writer.
  return !spill.stopped && (rest.empty() || write(rest));
}

template <class J>
Encoded encodeCheckedDocument(const J& value, const WriteOptions& options) {
  if (const char* bad = unsupportedNumber(value)) {
    return std::unexpected(std::string("json: unsupported value: ") + bad);
  }
  return encodeDocument(value, options);
}

}  // namespace

void appendQuoted(std::string& out, std::string_view s, bool escapeHTML) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (c < 0x20 || (escapeHTML && (c == '<' || c == '>' || c == '&'))) {
            appendUnicodeEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t len = validUtf8Length(s, i);
    if (len == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 are E2 80 A8 / E2 80 A9: legal JSON, but they break JavaScript readers.
    if (len == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      // Masking with 0xFE matches both A8 and A9, and the low bit then picks 2028 or 2029.
      appendUnicodeEscape(out, 0x2028 + (static_cast<unsigned char>(s[i + 2]) & 1u));
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

std::string formatDouble(double value) {
  if (!std::isfinite(value)) return "null";
  // Zero keeps its sign, so -0.0 is written as -0.
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  // The shortest digits come from the scientific form; fixed notation is laid out from them, because
  // fixed to_chars prints every digit of a large value (2^63 as 9223372036854775808, not ...776000).
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = sci.find('e');
  int exponent = 0;
  // The exponent's text follows the e, with any + skipped: 1.5e+02 gives 2 and 1e-07 gives -7.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  double a = std::fabs(value);
  // Magnitudes below 1e-6 or at least 1e21 stay scientific: 1e21 prints as 1e+21 and 1e-7 prints
  // as 1e-7.
  if (a < 1e-6 || a >= 1e21) {
    std::string text(sci);
    // Two-digit negative exponents such as e-07 become e-7.
    if (text[e + 1] == '-' && text[e + 2] == '0' && text.size() == e + 4) text.erase(e + 2, 1);
    return text;
  }
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  std::string text = value < 0 ? "-" : "";
  // From 1.5e+02, digits is 15 and point is 3, giving 150; from 1.25e-03, point is -2, giving
  // 0.00125; from 3.14e+00, point is 1, giving 3.14.
  int point = exponent + 1;  // digits before the decimal point
  int n = static_cast<int>(digits.size());
  if (point <= 0) {
    text += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (point >= n) {
    text += digits + std::string(static_cast<size_t>(point - n), '0');
  } else {
    text += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return text;
}

std::string encode(const nlohmann::json& value, const WriteOptions& options) {
  return encodeDocument(value, options);
}

std::string encode(const nlohmann::ordered_json& value, const WriteOptions& options) {
  return encodeDocument(value, options);
}

Encoded encodeChecked(const nlohmann::json& value, const WriteOptions& options) {
  return encodeCheckedDocument(value, options);
}

Encoded encodeChecked(const nlohmann::ordered_json& value, const WriteOptions& options) {
  return encodeCheckedDocument(value, options);
}

std::expected<bool, std::string> encodeCheckedInBlocks(const nlohmann::ordered_json& value,
                                                       const WriteOptions& options, const BlockWriter& write) {
  return encodeInBlocks(value, options, write);
}

std::expected<bool, std::string> encodeListingInBlocks(const nlohmann::ordered_json& object, std::string_view key,
                                                       const RowFeed& rows, const WriteOptions& options,
                                                       const BlockWriter& write) {
  // The head object is checked before any text exists, so an error leaves the writer untouched.
  if (const char* bad = unsupportedNumber(object)) {
    return std::unexpected(std::string("json: unsupported value: ") + bad);
  }
  Spill spill{&write};
  const FedList fed{key, rows};
  std::string out;
  encodeObject(out, object, options, 0, spill, &fed);
  // The trailing newline joins the final block rather than being written on its own.
  if (options.trailingNewline) out += '\n';
  return !spill.stopped && (out.empty() || write(out));
}

std::optional<std::string> unsupportedValue(const nlohmann::ordered_json& value) {
  const char* bad = unsupportedNumber(value);
  // Uses the same message as the checked encoders, so callers can check a value apart from
  // encoding it.
  return bad == nullptr ? std::nullopt : std::optional<std::string>(std::string("json: unsupported value: ") + bad);
}

}  // namespace lvc::json
