#include <algorithm>
#include <cctype>
#include <filesystem>

#include "errors/error.hpp"

namespace lvc::errors {
namespace {

// Zero-width, line/paragraph separator, bidirectional control and byte-order-mark characters.
bool isDangerousUnicode(char32_t c) {
  return (c >= 0x200B && c <= 0x200D) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0xFEFF;
}

bool hasDangerousUnicode(const std::string& s) {
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if ((b0 & 0xF0) != 0xE0) continue;
    auto b1 = static_cast<unsigned char>(s[i + 1]);
    auto b2 = static_cast<unsigned char>(s[i + 2]);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) continue;
    char32_t c = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    if (isDangerousUnicode(c)) return true;
  }
  return false;
}

}  // namespace

Status SafePath(const std::string& path) {
  if (path.empty()) return plainError("path cannot be empty");
  std::string cleaned = std::filesystem::path(path).lexically_normal().generic_string();
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  static const char* const kForbidden[] = {"..", "~", "$(", "`", "|", ";", "&", "<", ">", "\n", "\r"};
  bool unsafe = cleaned.find("..") != std::string::npos || path.find('\0') != std::string::npos ||
                hasDangerousUnicode(path) ||
                std::any_of(std::begin(kForbidden), std::end(kForbidden),
                            [&](const char* bad) { return lower.find(bad) != std::string::npos; });
  return unsafe ? plainError("unsafe path detected") : nullptr;
}

}  // namespace lvc::errors
