/*
 * Escapes a byte string one byte at a time, copying unreserved bytes, turning space into a plus
 * and hex-encoding everything else.
 */
#include "velora/api/query_escape.hpp"

namespace lvc::velora {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

}  // namespace

std::string queryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Each input byte yields one or three characters, so the input size is a lower bound for the
  // output.
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high nibble comes first: byte 0xE4 gives kHex[14] 'E' then kHex[4] '4', so "%E4".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace lvc::velora
