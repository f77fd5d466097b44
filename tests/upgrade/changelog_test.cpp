/*
 * Tests cover release-note handling: parseChangelogEntries keeps bullet and plain lines while
 * dropping headings, blank lines, merge lines and leading commit hashes, up to a cap;
 * stripCommitHash decides what counts as a hash; truncateChangelogForList joins entries into one
 * bounded line.
 */
#include <gtest/gtest.h>

#include "upgrade/changelog.hpp"

namespace lvc::upgrade {
namespace {

using Entries = std::vector<std::string>;

TEST(ChangelogTest, NotesLoseHeadingsBulletsHashesAndMerges) {
  const std::string notes =
      "## Title\n\nabc1234 - fix crash\n* Merge branch 'x'\n- deadbeefcafe add feature\n"
      "  * plain bullet  \n- Merge pull request #3\nabcdef short\n";
  // The cap counts kept entries, not input lines, so with a cap of two the heading, blank and
  // merge lines before the second kept entry do not use it up.
  EXPECT_EQ(parseChangelogEntries(notes, 10), (Entries{"fix crash", "add feature", "plain bullet", "abcdef short"}));
  EXPECT_EQ(parseChangelogEntries(notes, 2), (Entries{"fix crash", "add feature"}));
  EXPECT_TRUE(parseChangelogEntries(notes, 0).empty());
  EXPECT_TRUE(parseChangelogEntries("# only a heading\n\n* Merge remote-tracking branch\n", 5).empty());
}

TEST(ChangelogTest, CommitHashNeedsSevenHexDigitsAndEightBytes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"abc1234", "abc1234"},                    // shorter than 8 bytes
      {"abc123 fix", "abc123 fix"},              // six digits only
      {"abc1234 fix", "fix"},
      {"ABCDEF0 - fix", "fix"},
      {"0123456789abcdef0123456789abcdef01234567 x", "x"},
      {"deadbeef", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(stripCommitHash(c.in), c.out) << c.in;
}

TEST(ChangelogTest, ListTextJoinsTwoAndCutsAtCharacterBoundary) {
  EXPECT_EQ(truncateChangelogForList({}, 40), "-");
  EXPECT_EQ(truncateChangelogForList({"a", "b", "c"}, 40), "a; b");
  const std::string cut = truncateChangelogForList({std::string(30, 'x'), std::string(30, 'y')}, 40);
  // Thirty x bytes, the two-byte separator, five y bytes and the three-byte ellipsis make exactly
  // the 40-byte limit, and the third entry is never considered.
  EXPECT_EQ(cut, std::string(30, 'x') + "; " + std::string(5, 'y') + "...");
  EXPECT_EQ(cut.size(), 40u);
  // 12 three-byte characters: 37 bytes would end inside the thirteenth, so 36 are kept.
  std::string chinese;
  for (int i = 0; i < 14; ++i) chinese += "修";
  EXPECT_EQ(truncateChangelogForList({chinese}, 40), chinese.substr(0, 36) + "...");
}

}  // namespace
}  // namespace lvc::upgrade
