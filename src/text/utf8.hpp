#pragma once
// UTF-8 decoding and encoding one character at a time.
#include <cstddef>
#include <string>
#include <string_view>

namespace lvc::text {

// One character decoded from UTF-8: a malformed or truncated sequence yields U+FFFD of size 1, so
// every byte of bad input is its own replacement character.
struct Rune {
  char32_t code;
  std::size_t size;
};
constexpr char32_t kReplacementChar = 0xFFFD;
Rune decodeRune(std::string_view text, std::size_t pos);
// True for the stand-in of a malformed byte (a real U+FFFD takes three bytes).
inline bool isMalformed(const Rune& r) { return r.code == kReplacementChar && r.size == 1; }
void appendUtf8(std::string& out, char32_t code);
// Characters counted the way a rune count does: every malformed byte counts as one.
std::size_t countRunes(std::string_view text);

}  // namespace lvc::text
