/*
 * Judges a path by its text alone, without touching the file system.
 */
#include <algorithm>
#include <filesystem>

#include "errors/error.hpp"
#include "text/quote.hpp"
#include "text/text.hpp"

namespace lvc::errors {

Status safePath(const std::string& path) {
  if (path.empty()) return plainError("path cannot be empty");
  std::string cleaned = std::filesystem::path(path).lexically_normal().generic_string();
  const std::string lower = text::lower(path);
  static const char* const kForbidden[] = {"..", "~", "$(", "`", "|", ";", "&", "<", ">", "\n", "\r"};
  // The lowercased raw path is searched for each forbidden piece, and the normalized path for
  // ".."; since ".." is also in the list, a/b/../c is refused though it normalizes to a/c, and so
  // is a name such as x..y.
  bool unsafe = cleaned.find("..") != std::string::npos || path.find('\0') != std::string::npos ||
                text::hasHiddenControl(path) ||
                std::any_of(std::begin(kForbidden), std::end(kForbidden),
                            [&](const char* bad) { return lower.find(bad) != std::string::npos; });
  return unsafe ? plainError("unsafe path detected") : nullptr;
}

}  // namespace lvc::errors
