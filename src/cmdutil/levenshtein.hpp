#pragma once
#include <string_view>

namespace lvc::cmdutil {

// Edit distance over bytes: insertion, deletion and substitution each cost 1.
int levenshteinDist(std::string_view a, std::string_view b);

}  // namespace lvc::cmdutil
