#include "cmdkit/text_parts.hpp"

#include <charconv>

namespace lvc::cmdkit {

std::vector<std::string_view> splitAll(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t pos = text.find(sep); pos != std::string_view::npos; pos = text.find(sep, start)) {
    parts.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string joinAll(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
  // from_chars takes a minus but no plus; a plus before a minus must still fail.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

namespace {

// Lead byte ranges of well-formed UTF-8: the second byte's bounds reject overlong forms,
// surrogates and values above U+10FFFF.
struct Lead {
  std::size_t size;
  unsigned char low, high;
  char32_t bits;
};

std::optional<Lead> leadOf(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return Lead{2, 0x80, 0xBF, char32_t(b & 0x1F)};
  if (b == 0xE0) return Lead{3, 0xA0, 0xBF, char32_t(b & 0x0F)};
  if (b == 0xED) return Lead{3, 0x80, 0x9F, char32_t(b & 0x0F)};
  if (b >= 0xE1 && b <= 0xEF) return Lead{3, 0x80, 0xBF, char32_t(b & 0x0F)};
  if (b == 0xF0) return Lead{4, 0x90, 0xBF, char32_t(b & 0x07)};
  if (b == 0xF4) return Lead{4, 0x80, 0x8F, char32_t(b & 0x07)};
  if (b >= 0xF1 && b <= 0xF3) return Lead{4, 0x80, 0xBF, char32_t(b & 0x07)};
  return std::nullopt;
}

}  // namespace

CodePoint decodeUtf8(std::string_view text, std::size_t pos) {
  auto first = static_cast<unsigned char>(text[pos]);
  if (first < 0x80) return {first, 1, true};
  const CodePoint bad{0xFFFD, 1, false};
  auto lead = leadOf(first);
  if (!lead || pos + lead->size > text.size()) return bad;
  char32_t value = lead->bits;
  for (std::size_t i = 1; i < lead->size; ++i) {
    auto b = static_cast<unsigned char>(text[pos + i]);
    unsigned char low = i == 1 ? lead->low : 0x80;
    unsigned char high = i == 1 ? lead->high : 0xBF;
    if (b < low || b > high) return bad;
    value = (value << 6) | (b & 0x3F);
  }
  return {value, lead->size, true};
}

std::size_t countCodePoints(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += decodeUtf8(text, pos).size) ++count;
  return count;
}

std::string lowerExtension(std::string_view path) {
  std::size_t dot = path.rfind('.');
  std::size_t sep = path.find_last_of("/\\");
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return {};
  std::string ext(path.substr(dot));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

}  // namespace lvc::cmdkit
