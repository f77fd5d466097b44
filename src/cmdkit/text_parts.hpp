#pragma once
// Small text helpers shared by the validators of this folder and the commands that use them.
#include <string>
#include <string_view>
#include <vector>

namespace lvc::cmdkit {

// Every piece between separators: "" gives one empty piece, "a;" gives "a" and "".
std::vector<std::string_view> splitAll(std::string_view text, char sep);
std::string joinAll(const std::vector<std::string>& parts, char sep);

// The extension of the last element of a local path ("." included, lower-cased); the element ends at
// the last "/" or backslash.
std::string lowerExtension(std::string_view path);

}  // namespace lvc::cmdkit
