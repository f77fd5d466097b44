/*
 * Walks the map once, appending each escaped pair and placing '&' only between pairs.
 */
#include "velora/form.hpp"

#include "velora/query_escape.hpp"

namespace lvc::velora {

std::string formEncode(const ParamMap& params) {
  std::string out;
  for (const auto& [name, value] : params) {
    if (!out.empty()) out += '&';
    out += queryEscape(name);
    out += '=';
    out += queryEscape(value);
  }
  return out;
}

}  // namespace lvc::velora
