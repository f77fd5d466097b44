#pragma once
// Form encoding for request bodies and query strings.
#include <string>
#include <string_view>

#include "velora/transport/params.hpp"

namespace lvc::velora {

// "name=value" pairs in byte order of names, both query-escaped, joined by "&"; empty for an empty map.
std::string formEncode(const ParamMap& params);
// The pairs of a query string or form body, "+" and "%XX" undone; a name given twice keeps its last value.
ParamMap formDecode(std::string_view text);

}  // namespace lvc::velora
