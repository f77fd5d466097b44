/*
 * Decodes UTF-8 into Runes that keep both the code point and its source bytes, so text can be
 * rewritten piece by piece. A letter with a lower-case partner is re-encoded, and anything else is
 * copied byte for byte. Malformed input never stops decoding: a bad byte becomes one replacement
 * Rune of length 1, and decoding resumes at the next byte. Case rules come from the fixed ranges
 * in lowerOf, and isUpperLetter is defined through it.
 */
#include "pipeline/handlers/text.hpp"

namespace lvc::pipeline::handlers {
namespace {

constexpr char32_t kInvalid = 0xFFFD;

// Length of the sequence a lead byte announces, or 0 for a byte that cannot start one.
size_t sequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong two-byte forms, so they return 0, like continuation
  // bytes and leads above 0xF4.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

Rune decodeOne(std::string_view s, size_t pos) {
  auto lead = static_cast<unsigned char>(s[pos]);
  size_t len = sequenceLength(lead);
  // A truncated sequence at the end yields one replacement Rune covering only the lead byte.
  if (len == 0 || pos + len > s.size()) return {kInvalid, s.substr(pos, 1)};
  if (len == 1) return {lead, s.substr(pos, 1)};
  // Keeps the lead's payload bits: for a two-byte lead the mask 0x7F >> 2 is 0x1F.
  char32_t cp = lead & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    auto b = static_cast<unsigned char>(s[pos + i]);
    // Each following byte must have the form 10xxxxxx; otherwise only the lead is consumed and the
    // next byte is decoded afresh.
    if ((b & 0xC0) != 0x80) return {kInvalid, s.substr(pos, 1)};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, s.substr(pos, len)};
}

// Receives only lowerOf results that differ from their input, all below 0x800, so at most two
// bytes are written for them.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The lower-case partner of an upper-case letter of the covered scripts, or cp itself.
char32_t lowerOf(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
  // Latin-1 capitals map 0x20 up; 0xD7 is the multiplication sign, not a letter.
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
  if (cp == 0x386) return 0x3AC;
  if (cp >= 0x388 && cp <= 0x38A) return cp + 0x25;
  if (cp == 0x38C) return 0x3CC;
  if (cp == 0x38E || cp == 0x38F) return cp + 0x3F;
  // 0x3A2 is skipped because it is not an assigned capital.
  if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 0x20;
  // Cyrillic: the first sixteen capitals lower by 0x50, the basic alphabet by 0x20.
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
  return cp;
}

}  // namespace

std::vector<Rune> decodeUtf8(std::string_view s) {
  std::vector<Rune> runes;
  for (size_t pos = 0; pos < s.size();) {
    Rune r = decodeOne(s, pos);
    // Always advances at least one byte, since even a malformed Rune covers one.
    pos += r.bytes.size();
    runes.push_back(r);
  }
  return runes;
}

// A code point counts as upper case exactly when lowerOf changes it.
bool isUpperLetter(char32_t cp) { return lowerOf(cp) != cp; }

bool isLowerLetter(char32_t cp) {
  if (cp >= 'a' && cp <= 'z') return true;
  // Lists lower-case ranges directly rather than going through lowerOf, so letters such as 0xB5
  // count as lower case although nothing maps to them.
  if (cp == 0xB5 || (cp >= 0xDF && cp <= 0xFF && cp != 0xF7)) return true;
  if (cp == 0x390 || (cp >= 0x3AC && cp <= 0x3CE)) return true;
  return cp >= 0x430 && cp <= 0x45F;
}

void appendLower(std::string& out, const Rune& r) {
  char32_t lower = lowerOf(r.cp);
  if (lower == r.cp) {
    // Unchanged Runes copy their source bytes, so malformed input survives as it was and does not
    // become 0xFFFD.
    out += r.bytes;
  } else {
    appendUtf8(out, lower);
  }
}

std::string lowerText(std::string_view s) {
  std::string out;
  // In the covered scripts lowering keeps each Rune's byte length, so this reserve is exact for
  // such text.
  out.reserve(s.size());
  for (const Rune& r : decodeUtf8(s)) appendLower(out, r);
  return out;
}

}  // namespace lvc::pipeline::handlers
