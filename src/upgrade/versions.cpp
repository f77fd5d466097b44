/*
 * Parses release version strings into three numbers and orders them, ignoring any suffix after
 * "-", and cuts RFC 3339 timestamps down to their date.
 */
#include "upgrade/versions.hpp"

#include "text/rfc3339.hpp"
#include "text/text.hpp"

namespace lvc::upgrade {
namespace {

// Any piece that parseInt64 rejects, such as "3rc1" or an empty string, becomes 0.
long long pieceValue(std::string_view piece) { return text::parseInt64(piece).value_or(0); }

int sign(long long a, long long b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

std::string stripV(std::string_view version) {
  if (version.starts_with('v')) version.remove_prefix(1);
  return std::string(version);
}

VersionParts parseVersionParts(std::string_view version) {
  if (version.starts_with('v')) version.remove_prefix(1);
  // Dropping the suffix makes "1.2.3-rc1" compare equal to "1.2.3", so needsUpgrade never moves
  // between them.
  version = version.substr(0, version.find('-'));
  long long parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? version.find('.') : std::string_view::npos;
    parts[i] = pieceValue(version.substr(0, dot));
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return {parts[0], parts[1], parts[2]};
}

int compareVersions(std::string_view a, std::string_view b) {
  const VersionParts x = parseVersionParts(a);
  const VersionParts y = parseVersionParts(b);
  if (int s = sign(x.major, y.major)) return s;
  if (int s = sign(x.minor, y.minor)) return s;
  return sign(x.patch, y.patch);
}

// Equal versions give false; only a strictly lower current version asks for an upgrade.
bool needsUpgrade(std::string_view current, std::string_view latest) { return compareVersions(current, latest) < 0; }

std::string formatDate(std::string_view published) {
  // A valid RFC 3339 text starts with its own date, written in its own zone.
  if (!text::parseRfc3339(published)) return std::string(published);
  // A valid text begins "YYYY-MM-DD", so its first ten characters are its date.
  return std::string(published.substr(0, 10));
}

}  // namespace lvc::upgrade
