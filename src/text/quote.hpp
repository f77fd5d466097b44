#pragma once
// Which characters a reader cannot see, and the quoted form that shows a value exactly.
#include <string>
#include <string_view>

namespace lvc::text {

// Characters a reader cannot see or that change how the text around them shows: controls, separators
// other than the plain space, format characters, private-use characters and non-characters.
bool isInvisible(char32_t c);
// The narrower set that hides or reorders text without being a control character: zero-width
// characters, line and paragraph separators, bidirectional controls and the byte-order mark.
bool isHiddenControl(char32_t c);
bool hasHiddenControl(std::string_view text);
// Text double-quoted with escapes, the form messages and logs use to show a value exactly: quote,
// backslash, invisible characters and malformed bytes are escaped; everything else stays as it is.
std::string quote(std::string_view text);

}  // namespace lvc::text
