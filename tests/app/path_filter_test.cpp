// The patterns of --include and --exclude.
#include "app/transfer/path_filter.hpp"

#include <gtest/gtest.h>

namespace lvc::app {
namespace {

// Builds a filter with one include pattern and no excludes; a pattern that make refuses fails the
// expectation and counts as no match.
bool matches(const std::string& pattern, const std::string& path) {
  auto filter = PathFilter::make({pattern}, {});
  EXPECT_TRUE(filter) << pattern;
  return filter && filter->takes(path);
}

TEST(PathFilter, PatternsMatchWithinNamesAcrossNamesAndByClass) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  // "*" and "?" never cross "/", while "**" does. "[!...]" and "[^...]" both negate, and "]" first
  // in brackets is literal. The empty pattern matches the empty path, and a match must span the
  // whole path, so "a" does not take "ab".
  for (const auto& c : std::vector<Case>{
           {"*.txt", "a.txt", true},
           {"*.txt", "d/a.txt", false},  // "*" stays within one name
           {"**.txt", "d/e/a.txt", true},
           {"**/*.txt", "a.txt", true},  // "**/" also matches nothing
           {"**/*.txt", "d/e/a.txt", true},
           {"d/**", "d/e/f", true},
           {"d/**", "dx/e", false},
           {"d/**/f", "d/f", true},
           {"d/**/f", "d/e/g/f", true},
           {"?.md", "a.md", true},
           {"?.md", "ab.md", false},
           {"?", "/", false},
           {"[abc].md", "b.md", true},
           {"[!abc].md", "b.md", false},
           {"[^abc].md", "z.md", true},
           {"[a-c]x", "cx", true},
           {"[a-c]x", "dx", false},
           {"[]]", "]", true},
           {"报告/*", "报告/年度.md", true},
           {"", "", true},
           {"a", "ab", false},
       }) {
    EXPECT_EQ(matches(c.pattern, c.path), c.match) << c.pattern << " ~ " << c.path;
  }
}

// A path is taken when some include matches and no exclude does: "docs/README.md" fails because
// "*.md" stays in one name, and "src/skip.cpp" is included by "**.cpp" but then excluded. With no
// patterns, the filter is empty and takes everything; an unclosed bracket in either list makes
// make fail.
TEST(PathFilter, IncludesThenExcludesDecideAndBadPatternsAreRefused) {
  auto filter = PathFilter::make({"**.cpp", "*.md"}, {"build/**", "**/skip.cpp"});
  ASSERT_TRUE(filter);
  EXPECT_TRUE(filter->takes("src/a.cpp"));
  EXPECT_TRUE(filter->takes("README.md"));
  EXPECT_FALSE(filter->takes("docs/README.md"));
  EXPECT_FALSE(filter->takes("build/a.cpp"));
  EXPECT_FALSE(filter->takes("src/skip.cpp"));
  auto everything = PathFilter::make({}, {});
  ASSERT_TRUE(everything);
  EXPECT_TRUE(everything->empty());
  EXPECT_TRUE(everything->takes("any/thing"));
  EXPECT_FALSE(PathFilter::make({"[abc"}, {}));
  EXPECT_FALSE(PathFilter::make({}, {"x[!"}));
}

// 4000 'a's against many stars: retrying every split of every star would need a vast number of
// tries, so both answers here must come promptly.
TEST(PathFilter, LongPathsAndManyStarsStayLinear) {
  const std::string path(4000, 'a');
  EXPECT_FALSE(matches("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", path));
  EXPECT_TRUE(matches("**a**a**a**a**a**a**a**a**a**a", path));
}

}  // namespace
}  // namespace lvc::app
