/*
 * Turns os-release text into a key-to-value map and picks a display string from it. parseOSRelease
 * walks the text line by line and unquotes each value; osVersion then reads the map through field,
 * so a missing key reads as empty text.
 */
#include "device/os_release.hpp"

#include "text/text.hpp"

namespace lvc::device {
namespace {

std::string unquote(std::string_view v) {
  // Only a value of two or more characters that starts and ends with the same quote is unquoted;
  // "abc stays as written, quote included.
  if (v.size() < 2 || (v.front() != '"' && v.front() != '\'') || v.back() != v.front()) return std::string(v);
  const char quote = v.front();
  v = v.substr(1, v.size() - 2);
  if (quote == '\'') return std::string(v);
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A backslash is dropped only before one of the four listed characters, so \n inside double
    // quotes keeps both of its characters.
    const bool escape =
        v[i] == '\\' && i + 1 < v.size() && std::string_view("\"\\$`").find(v[i + 1]) != std::string_view::npos;
    if (escape) ++i;
    out.push_back(v[i]);
  }
  return out;
}

std::string field(const std::map<std::string, std::string>& fields, const char* key) {
  auto it = fields.find(key);
  return it == fields.end() ? std::string() : it->second;
}

}  // namespace

std::map<std::string, std::string> parseOSRelease(std::string_view rest) {
  std::map<std::string, std::string> fields;
  while (!rest.empty()) {
    auto eol = rest.find('\n');
    std::string_view line = text::trim(rest.substr(0, eol), " \t\r");
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    auto eq = line.find('=');
    if (line.empty() || line.front() == '#' || eq == std::string_view::npos || eq == 0) continue;
    fields[std::string(line.substr(0, eq))] = unquote(line.substr(eq + 1));
  }
  return fields;
}

std::string osVersion(const std::map<std::string, std::string>& fields) {
  if (auto pretty = field(fields, "PRETTY_NAME"); !pretty.empty()) return pretty;
  std::string name = field(fields, "NAME");
  std::string version = field(fields, "VERSION");
  if (version.empty()) version = field(fields, "VERSION_ID");
  if (version.empty()) return name;
  return name.empty() ? version : name + " " + version;
}

}  // namespace lvc::device
