/*
 * Merges command trees from several sources into one existing tree. mergeCommandTree fills in help
 * texts and visibility, then moves each incoming child by name. A new name is added, a leaf that
 * shouldReplaceLeaf prefers replaces the existing one, and anything else merges recursively.
 * Priority comes from an annotation, and visible flag counts break ties.
 */
#include "cmdtree/merge.hpp"

#include <algorithm>
#include <limits>

#include "cli/command.hpp"
#include "text/text.hpp"

namespace lvc::cmdtree {

// These prefixes mark placeholder short help that a real text may replace.
bool isGenericOverlayShort(const std::string& s) {
  return s.starts_with("Generated compatibility overlay") || s.starts_with("Generated raw tool overlay") ||
         s.starts_with("Fallback-only ");
}

cli::Command* childByName(const cli::Command& parent, const std::string& name) {
  for (auto* child : parent.commands()) {
    if (child->name() == name) return child;
  }
  return nullptr;
}

// A missing, non-numeric or out-of-int annotation counts as 0. Surrounding whitespace is trimmed,
// so " 10 " gives 10.
int overridePriority(const cli::Command& cmd) {
  auto it = cmd.annotations.find(kOverridePriorityAnnotation);
  if (it == cmd.annotations.end()) return 0;
  const auto value = text::parseInt64(text::trim(it->second));
  const bool fits = value && *value >= std::numeric_limits<int>::min() && *value <= std::numeric_limits<int>::max();
  return fits ? static_cast<int>(*value) : 0;
}

int localFlagCount(const cli::Command& cmd) {
  int count = 0;
  // Hidden flags do not count, in either the local or the persistent set.
  for (const auto* set : {&cmd.localFlags(), &cmd.persistentFlags()}) {
    for (auto* flag : set->all()) count += flag->hidden() ? 0 : 1;
  }
  return count;
}

bool shouldReplaceLeaf(const cli::Command& existing, const cli::Command& incoming) {
  // Commands with children are never replaced; they are merged instead.
  if (existing.hasSubCommands() || incoming.hasSubCommands()) return false;
  int have = overridePriority(existing);
  int want = overridePriority(incoming);
  // With equal priority and equal visible flag counts, the existing leaf stays.
  if (want != have) return want > have;
  return localFlagCount(incoming) > localFlagCount(existing);
}

void replaceChild(cli::Command& parent, cli::Command* old, std::unique_ptr<cli::Command> replacement) {
  parent.removeCommand(old);
  parent.addCommand(std::move(replacement));
}

void mergeCommandTree(cli::Command* existing, std::unique_ptr<cli::Command> incoming) {
  if (existing == nullptr || !incoming) return;
  if (existing->shortHelp.empty()) {
    existing->shortHelp = incoming->shortHelp;
  } else if (isGenericOverlayShort(existing->shortHelp) && !incoming->shortHelp.empty() &&
             !isGenericOverlayShort(incoming->shortHelp)) {
    existing->shortHelp = incoming->shortHelp;
  }
  if (existing->longHelp.empty()) existing->longHelp = incoming->longHelp;
  // Visibility only widens: an incoming visible command unhides, and nothing here hides.
  if (existing->hidden && !incoming->hidden) existing->hidden = false;
  for (auto* child : incoming->commands()) {  // sorted by name
    // The child is taken out of incoming before placement, so ownership moves into the existing
    // tree or into the recursive call.
    auto owned = incoming->removeCommand(child);
    cli::Command* have = childByName(*existing, owned->name());
    if (have == nullptr) {
      existing->addCommand(std::move(owned));
    } else if (shouldReplaceLeaf(*have, *owned)) {
      replaceChild(*existing, have, std::move(owned));
    } else {
      // A leaf that was not replaced still receives any missing help texts and the widened
      // visibility.
      mergeCommandTree(have, std::move(owned));
    }
  }
}

}  // namespace lvc::cmdtree
