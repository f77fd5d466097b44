#include <algorithm>
#include <cctype>

#include "cli/internal.hpp"
#include "cmdutil/levenshtein.hpp"

namespace lvc::cli {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::vector<std::string> suggestionsFor(const Command& cmd, const std::string& typed) {
  std::vector<std::string> out;
  if (typed.empty()) return out;
  const std::string word = lower(typed);
  for (const Command* child : cmd.commands()) {
    if (!child->isAvailable()) continue;
    const std::string name = lower(child->name());
    if (cmdutil::LevenshteinDist(word, name) <= 2 || name.starts_with(word)) out.push_back(child->name());
  }
  return out;
}

}  // namespace lvc::cli
