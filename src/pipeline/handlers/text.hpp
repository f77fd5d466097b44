#pragma once
// UTF-8 and letter-case helpers shared by the handlers. Case mapping covers ASCII, Latin-1, Greek
// and Cyrillic; every other code point (and any malformed byte) passes through unchanged.
#include <string>
#include <string_view>
#include <vector>

namespace lvc::pipeline::handlers {

struct Rune {
  char32_t cp = 0;         // the decoded code point; 0xFFFD for a malformed byte
  std::string_view bytes;  // its bytes in the source text
};

std::vector<Rune> decodeUtf8(std::string_view s);
bool isUpperLetter(char32_t cp);
bool isLowerLetter(char32_t cp);
// Appends the lower-case form of r (its own bytes when it has none).
void appendLower(std::string& out, const Rune& r);
std::string lowerText(std::string_view s);

}  // namespace lvc::pipeline::handlers
