/*
 * Turns release-note text into short change lines. parseChangelogEntries walks the notes line by
 * line and drops bullets. It removes a leading commit hash through stripCommitHash, skips merge
 * notes found by isNoiseCommit, and stops at maxEntries. truncateChangelogForList then joins the
 * first two lines into one display string cut to a byte budget.
 */
#include "upgrade/changelog.hpp"

#include <cctype>

#include "text/text.hpp"

namespace lvc::upgrade {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

void dropPrefix(std::string_view& text, std::string_view prefix) {
  if (startsWith(text, prefix)) text.remove_prefix(prefix.size());
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string stripCommitHash(std::string_view text) {
  if (text.size() < 8) return std::string(text);
  std::size_t digits = 0;
  while (digits < text.size() && digits < 40 && std::isxdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  // For "abc1234 - Fix x" the count stops at 7 on the space, so "Fix x" remains; only the first 40
  // hex digits of a longer run are removed.
  if (digits < 7) return std::string(text);
  text.remove_prefix(digits);
  dropPrefix(text, " - ");
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return std::string(text);
}

bool isNoiseCommit(std::string_view text) {
  const std::string lower = text::lower(text);
  return startsWith(lower, "merge branch") || startsWith(lower, "merge pull request") ||
         startsWith(lower, "merge remote-tracking");
}

std::vector<std::string> parseChangelogEntries(std::string_view notes, int maxEntries) {
  std::vector<std::string> entries;
  if (maxEntries <= 0) return entries;
  while (!notes.empty()) {
    const std::size_t end = notes.find('\n');
    std::string_view line = text::trim(notes.substr(0, end));
    // The rest of the notes begins after the newline; a last line without one empties notes and so
    // ends the loop.
    notes = end == std::string_view::npos ? std::string_view() : notes.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    dropPrefix(line, "* ");
    dropPrefix(line, "- ");
    const std::string entry = stripCommitHash(line);
    if (entry.empty() || isNoiseCommit(entry)) continue;
    entries.push_back(entry);
    if (static_cast<int>(entries.size()) >= maxEntries) break;
  }
  return entries;
}

std::string truncateChangelogForList(const std::vector<std::string>& entries, std::size_t maxBytes) {
  if (entries.empty()) return "-";
  std::string joined = entries[0];
  if (entries.size() > 1) joined += "; " + entries[1];
  if (joined.size() <= maxBytes) return joined;
  // With maxBytes 10 and a 20-byte join, keep is 7. If byte 7 is a continuation byte, keep steps
  // back to its character's lead so the cut lands before that character, giving at most 7 bytes
  // plus "...".
  std::size_t keep = maxBytes > 3 ? maxBytes - 3 : 0;
  // Never end inside a multi-byte character.
  while (keep > 0 && isContinuationByte(joined[keep])) --keep;
  return joined.substr(0, keep) + "...";
}

}  // namespace lvc::upgrade
