#include "cmdutil/levenshtein.hpp"

#include <gtest/gtest.h>

namespace lvc::cmdutil {
namespace {

struct DistCase {
  std::string_view a, b;
  int want;
};

TEST(levenshteinDist, Table) {
  const DistCase cases[] = {
      {"", "", 0},
      {"", "size", 4},
      {"size", "", 4},
      {"size", "size", 0},
      {"sise", "size", 1},           // substitution
      {"fullpth", "fullpath", 1},    // insertion
      {"formatt", "format", 1},      // deletion
      {"kitten", "sitting", 3},
      {"ab", "ba", 2},               // no transposition operation
      {"\xc3\xa9", "e", 2},          // é is two bytes: one substitution and one deletion
      {"\xc3\xa9", "\xc3\xa8", 1},   // é vs è share their lead byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(levenshteinDist(c.a, c.b), c.want) << '"' << c.a << "\" -> \"" << c.b << '"';
    EXPECT_EQ(levenshteinDist(c.b, c.a), c.want) << "symmetric: " << c.a << ", " << c.b;
  }
}

}  // namespace
}  // namespace lvc::cmdutil
