#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace lvc::validate {

// Removes terminal control sequences and invisible or direction-changing characters from text that
// is printed as plain text; malformed UTF-8 comes out as U+FFFD.
std::string SanitizeForTerminal(std::string_view text);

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

// Characters a reader cannot see or that change how the text around them shows.
bool isInvisible(char32_t c);
// Text double-quoted with escapes, the form messages and logs use to show a value exactly: quote,
// backslash, invisible characters and malformed bytes are escaped; everything else stays as it is.
std::string quote(std::string_view text);

}  // namespace lvc::validate
