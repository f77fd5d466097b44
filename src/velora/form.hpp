#pragma once
// Form encoding for request bodies and query strings.
#include <string>

#include "velora/params.hpp"

namespace lvc::velora {

// "name=value" pairs in byte order of names, both query-escaped, joined by "&"; empty for an empty map.
std::string formEncode(const ParamMap& params);

}  // namespace lvc::velora
