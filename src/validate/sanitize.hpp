#pragma once
#include <string>
#include <string_view>

namespace lvc::validate {

// Removes terminal control sequences and invisible or direction-changing characters from text that
// is printed as plain text; malformed UTF-8 comes out as U+FFFD.
std::string sanitizeForTerminal(std::string_view text);

}  // namespace lvc::validate
