#pragma once
#include <string>
#include <string_view>

namespace lvc::velora {

// The address without credentials in the authority, query or fragment (which carry tokens and
// signatures): what error texts and messages show.
std::string displayURL(std::string_view url);

}  // namespace lvc::velora
