/*
 * Lists the available children of cmd whose names, compared case-insensitively, are within two
 * edits of the typed word or start with it. An empty word gets no suggestions.
 */
#include "cli/internal.hpp"
#include "cmdutil/levenshtein.hpp"
#include "text/text.hpp"

namespace lvc::cli {

std::vector<std::string> suggestionsFor(const Command& cmd, const std::string& typed) {
  std::vector<std::string> out;
  if (typed.empty()) return out;
  const std::string word = text::lower(typed);
  for (const Command* child : cmd.commands()) {
    if (!child->isAvailable()) continue;
    const std::string name = text::lower(child->name());
    if (cmdutil::levenshteinDist(word, name) <= 2 || name.starts_with(word)) out.push_back(child->name());
  }
  return out;
}

}  // namespace lvc::cli
