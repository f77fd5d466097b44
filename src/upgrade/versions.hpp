#pragma once
// Release version numbers: "v1.2.3", "1.2.3-rc1" and their looser forms, compared by major, minor and
// patch only.
#include <string>
#include <string_view>

namespace lvc::upgrade {

struct VersionParts {
  long long major = 0;
  long long minor = 0;
  long long patch = 0;
};

// One leading "v" removed.
std::string stripV(std::string_view version);
// Leading "v" dropped, cut at the first "-", split at "." into at most three pieces; a piece that is
// not a decimal number, or is missing, counts as 0 ("1.2.3.4" gives 1.2.0: the third piece is "3.4").
VersionParts parseVersionParts(std::string_view version);
// -1, 0 or 1 as a is below, equal to or above b.
int compareVersions(std::string_view a, std::string_view b);
bool needsUpgrade(std::string_view current, std::string_view latest);

// The year-month-day of an RFC 3339 time, in the zone the text carries; any other text unchanged.
std::string formatDate(std::string_view published);

}  // namespace lvc::upgrade
