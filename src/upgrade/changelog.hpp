#pragma once
// Release notes turned into short change lines for the upgrade command.
#include <string>
#include <string_view>
#include <vector>

namespace lvc::upgrade {

// The text without a leading commit hash (7 to 40 hex digits), its " - " and the spaces after it;
// texts shorter than 8 bytes or with fewer than 7 leading hex digits stay as they are.
std::string stripCommitHash(std::string_view text);
// A merge note: "merge branch", "merge pull request" or "merge remote-tracking", in any case.
bool isNoiseCommit(std::string_view text);
// At most maxEntries (0: none) change lines: headings, empty lines and merge notes skipped, one "* " and
// one "- " bullet and a commit hash removed.
std::vector<std::string> parseChangelogEntries(std::string_view notes, int maxEntries);
// The first two entries joined by "; " ("-" for none); above maxBytes, cut to at most maxBytes - 3 bytes
// at a character boundary and ended with "...".
std::string truncateChangelogForList(const std::vector<std::string>& entries, std::size_t maxBytes);

}  // namespace lvc::upgrade
