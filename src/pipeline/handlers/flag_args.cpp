#include <algorithm>
#include <cstdlib>

#include "cmdutil/levenshtein.hpp"
#include "pipeline/handlers/handlers.hpp"
#include "pipeline/handlers/text.hpp"

namespace lvc::pipeline::handlers {
namespace {

// A long-flag argument split at its first "=": name without dashes, value part with the "=".
struct LongFlag {
  std::string_view name;
  std::string_view valuePart;
};

// Short flags and the bare "--" are never touched.
std::optional<LongFlag> splitLongFlag(std::string_view arg) {
  if (arg.size() <= 2 || !arg.starts_with("--")) return std::nullopt;
  std::string_view body = arg.substr(2);
  size_t eq = body.find('=');
  if (eq == std::string_view::npos) return LongFlag{body, {}};
  return LongFlag{body.substr(0, eq), body.substr(eq)};
}

bool isKnown(const NameSet& known, std::string_view name) { return known.contains(std::string(name)); }

std::size_t longestName(const NameSet& known) {
  std::size_t longest = 0;
  for (const std::string& name : known) longest = std::max(longest, name.size());
  return longest;
}

bool isSeparator(char c) { return c == '-' || c == '_' || c == ' '; }

// Kebab-casing drops separators only at the ends and never shortens what lies between, so a prefix can
// name a known flag only within the longest known name after its leading separators, plus the
// separators that follow. Longer prefixes are not tried: the search stays linear in the typed name.
std::size_t longestUsefulPrefix(std::string_view name, const NameSet& known) {
  std::size_t end = 0;
  while (end < name.size() && isSeparator(name[end])) ++end;
  end = std::min(name.size(), end + longestName(known));
  while (end < name.size() && isSeparator(name[end])) ++end;
  return end;
}

bool breaksBefore(const std::vector<Rune>& runes, size_t i) {
  if (i == 0) return false;
  if (isLowerLetter(runes[i - 1].cp)) return true;
  return isUpperLetter(runes[i - 1].cp) && i + 1 < runes.size() && isLowerLetter(runes[i + 1].cp);
}

}  // namespace

std::string toKebabCase(std::string_view name) {
  std::vector<Rune> runes = decodeUtf8(name);
  std::string out;
  for (size_t i = 0; i < runes.size(); ++i) {
    char32_t cp = runes[i].cp;
    if (cp == '_' || cp == ' ') {
      if (!out.empty()) out += '-';
      continue;
    }
    if (isUpperLetter(cp) && breaksBefore(runes, i)) out += '-';
    appendLower(out, runes[i]);
  }
  size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

std::optional<std::string> tryNormaliseFlag(std::string_view arg, const NameSet& known) {
  auto flag = splitLongFlag(arg);
  if (!flag || isKnown(known, flag->name)) return std::nullopt;
  std::string kebab = toKebabCase(flag->name);
  if (kebab == flag->name || !known.contains(kebab)) return std::nullopt;
  return "--" + kebab + std::string(flag->valuePart);
}

std::optional<StickySplit> trySplitSticky(std::string_view arg, const NameSet& known) {
  auto flag = splitLongFlag(arg);
  if (!flag || arg.find('=') != std::string_view::npos) return std::nullopt;
  std::string_view name = flag->name;
  if (isKnown(known, name) || known.contains(toKebabCase(name))) return std::nullopt;
  for (size_t len = std::min(name.size() - 1, longestUsefulPrefix(name, known)); len >= 1; --len) {
    std::string_view prefix = name.substr(0, len);
    std::string match(prefix);
    if (!known.contains(match)) match = toKebabCase(prefix);
    if (known.contains(match)) return StickySplit{"--" + match, std::string(name.substr(len))};
  }
  return std::nullopt;
}

std::optional<std::string> tryFuzzyMatch(std::string_view arg, const NameSet& known,
                                         const std::vector<std::string>& candidates) {
  auto flag = splitLongFlag(arg);
  if (!flag || isKnown(known, flag->name) || flag->name == "help" || flag->name == "version") {
    return std::nullopt;
  }
  int allowed = flag->name.size() <= 3 ? 1 : 2;
  int bestDist = allowed + 1;
  const std::string* best = nullptr;
  bool tie = false;
  for (const std::string& candidate : candidates) {
    // The distance is at least the difference in length: a far longer name is not worth measuring.
    const auto gap = static_cast<std::ptrdiff_t>(flag->name.size()) - static_cast<std::ptrdiff_t>(candidate.size());
    if (std::abs(gap) > allowed) continue;
    int d = cmdutil::levenshteinDist(flag->name, candidate);
    if (d < bestDist) {
      bestDist = d;
      best = &candidate;
      tie = false;
    } else if (d == bestDist && best != nullptr && *best != candidate) {
      tie = true;
    }
  }
  if (best == nullptr || tie) return std::nullopt;
  return "--" + *best + std::string(flag->valuePart);
}

}  // namespace lvc::pipeline::handlers
