#pragma once
// Small text helpers shared by the validators of this folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lvc::cmdkit {

// Every piece between separators: "" gives one empty piece, "a;" gives "a" and "".
std::vector<std::string_view> splitAll(std::string_view text, char sep);
std::string joinAll(const std::vector<std::string>& parts, char sep);

// A base-10 signed 64-bit integer with an optional sign and nothing else around it.
std::optional<std::int64_t> parseInt64(std::string_view text);

// One decoded character; a malformed byte decodes as nothing valid with size 1.
struct CodePoint {
  char32_t value;
  std::size_t size;
  bool valid;
};
CodePoint decodeUtf8(std::string_view text, std::size_t pos);
// Characters counted the way a rune count does: every malformed byte counts as one.
std::size_t countCodePoints(std::string_view text);

// The extension of the last element of a local path ("." included, lower-cased); the element ends at
// the last "/" or backslash.
std::string lowerExtension(std::string_view path);

}  // namespace lvc::cmdkit
