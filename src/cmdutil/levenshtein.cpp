/*
 * Computes byte-wise edit distance with one rolling row of the table, so memory grows with b only.
 */
#include "cmdutil/levenshtein.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

namespace lvc::cmdutil {

int levenshteinDist(std::string_view a, std::string_view b) {
  if (a.empty()) return static_cast<int>(b.size());
  if (b.empty()) return static_cast<int>(a.size());
  // One row of the distance table, reused for every byte of a.
  std::vector<int> row(b.size() + 1);
  std::iota(row.begin(), row.end(), 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    // diagonal holds the previous row's value at j-1 before that cell is overwritten.
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      int above = row[j];
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // row[j] still holds the value above (delete), row[j-1] the new left cell (insert). "kitten"
      // against "sitting" gives 3.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace lvc::cmdutil
