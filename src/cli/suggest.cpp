#include <algorithm>
#include <cctype>

#include "cli/internal.hpp"

namespace lvc::cli {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

size_t levenshtein(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> suggestionsFor(const Command& cmd, const std::string& typed) {
  std::vector<std::string> out;
  if (typed.empty()) return out;
  const std::string word = lower(typed);
  for (const Command* child : cmd.commands()) {
    if (!child->isAvailable()) continue;
    const std::string name = lower(child->name());
    if (levenshtein(word, name) <= 2 || name.starts_with(word)) out.push_back(child->name());
  }
  return out;
}

}  // namespace lvc::cli
