#pragma once
// Query-component escaping shared by signed links, query strings and form bodies.
#include <string>
#include <string_view>

namespace lvc::velora {

// Space becomes "+"; every byte outside A-Z a-z 0-9 - _ . ~ becomes %XX (upper-case hex).
std::string queryEscape(std::string_view s);

}  // namespace lvc::velora
