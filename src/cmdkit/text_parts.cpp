/*
 * Splits and joins text on a one-character separator, and extracts a lower-cased file extension.
 * splitAll returns views into its input, so they live only as long as that text.
 */
#include "cmdkit/text_parts.hpp"

#include "text/text.hpp"

namespace lvc::cmdkit {

std::vector<std::string_view> splitAll(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Each separator closes one piece and the tail is always pushed, so n separators give n+1
  // pieces.
  for (std::size_t pos = text.find(sep); pos != std::string_view::npos; pos = text.find(sep, start)) {
    parts.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string joinAll(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

std::string lowerExtension(std::string_view path) {
  std::size_t dot = path.rfind('.');
  std::size_t sep = path.find_last_of("/\\");
  // A dot before the last separator belongs to a folder: "a.b/c" gives "" and "c." gives ".".
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return {};
  return text::lower(path.substr(dot));
}

}  // namespace lvc::cmdkit
