#pragma once
// The operating system's name and version from an os-release file.
#include <map>
#include <string>
#include <string_view>

namespace lvc::device {

// KEY=value assignments; values unquoted ('...' literally, "..." with \", \\, \$ and \` escapes);
// comments, blank lines and malformed lines skipped; a later assignment wins.
std::map<std::string, std::string> parseOSRelease(std::string_view text);

// PRETTY_NAME; without it NAME, one space and VERSION (VERSION_ID when VERSION is empty), or NAME alone.
std::string osVersion(const std::map<std::string, std::string>& fields);

}  // namespace lvc::device
