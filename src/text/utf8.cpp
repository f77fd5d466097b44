/*
 * Decodes one UTF-8 character at a byte position, encodes a code point back, and counts characters
 * by stepping through decodeRune. Decoding checks the lead byte's length class, the second byte's
 * range and that the later bytes are continuation bytes. Any failure yields the one-byte
 * replacement rune, so a caller that advances by size always moves forward.
 */
#include "text/utf8.hpp"

namespace lvc::text {
namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Allowed range of the second byte for a lead byte; it rules out overlong forms, surrogates and
// values past U+10FFFF.
bool secondByteOk(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xE0:
      return second >= 0xA0 && second <= 0xBF;
    case 0xED:
      return second >= 0x80 && second <= 0x9F;
    case 0xF0:
      return second >= 0x90 && second <= 0xBF;
    case 0xF4:
      return second >= 0x80 && second <= 0x8F;
    default:
      return isContinuation(second);
  }
}

}  // namespace

Rune decodeRune(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[pos + k]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  // Lead bytes 0x80 to 0xC1 (continuation bytes and overlong two-byte leads) and 0xF5 to 0xFF get
  // size 0 and so a replacement.
  std::size_t size = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
  if (size == 0 || pos + size > text.size() || !secondByteOk(lead, byte(1))) return {kReplacementChar, 1};
  // 0x7F >> size keeps the lead's payload bits: for size 3 the mask is 0x0F, so lead 0xE2 gives 2,
  // and the bytes 0x82 0xAC then make (2<<12)|(2<<6)|0x2C = U+20AC.
  char32_t code = lead & (0x7F >> size);
  for (std::size_t k = 1; k < size; ++k) {
    if (!isContinuation(byte(k))) return {kReplacementChar, 1};
    code = (code << 6) | (byte(k) & 0x3F);
  }
  return {code, size};
}

void appendUtf8(std::string& out, char32_t code) {
  auto put = [&](unsigned v) { out += static_cast<char>(v); };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0xC0 | (code >> 6));
    put(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    put(0xE0 | (code >> 12));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  } else {
    put(0xF0 | (code >> 18));
    put(0x80 | ((code >> 12) & 0x3F));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  }
}

std::size_t countRunes(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += decodeRune(text, pos).size) ++count;
  return count;
}

}  // namespace lvc::text
