#include "cmdtree/merge.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "cli/command.hpp"

namespace lvc::cmdtree {

bool IsGenericOverlayShort(const std::string& s) {
  return s.starts_with("Generated compatibility overlay") || s.starts_with("Generated raw tool overlay") ||
         s.starts_with("Fallback-only ");
}

cli::Command* ChildByName(const cli::Command& parent, const std::string& name) {
  for (auto* child : parent.commands()) {
    if (child->name() == name) return child;
  }
  return nullptr;
}

int OverridePriority(const cli::Command& cmd) {
  auto it = cmd.annotations.find(kOverridePriorityAnnotation);
  if (it == cmd.annotations.end()) return 0;
  std::string_view text = it->second;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return (ec != std::errc() || end != text.data() + text.size() || text.empty()) ? 0 : value;
}

int LocalFlagCount(const cli::Command& cmd) {
  int count = 0;
  for (const auto* set : {&cmd.localFlags(), &cmd.persistentFlags()}) {
    for (auto* flag : set->all()) count += flag->hidden() ? 0 : 1;
  }
  return count;
}

bool ShouldReplaceLeaf(const cli::Command& existing, const cli::Command& incoming) {
  if (existing.hasSubCommands() || incoming.hasSubCommands()) return false;
  int have = OverridePriority(existing);
  int want = OverridePriority(incoming);
  if (want != have) return want > have;
  return LocalFlagCount(incoming) > LocalFlagCount(existing);
}

void ReplaceChild(cli::Command& parent, cli::Command* old, std::unique_ptr<cli::Command> replacement) {
  parent.removeCommand(old);
  parent.addCommand(std::move(replacement));
}

void MergeCommandTree(cli::Command* existing, std::unique_ptr<cli::Command> incoming) {
  if (existing == nullptr || !incoming) return;
  if (existing->shortHelp.empty()) {
    existing->shortHelp = incoming->shortHelp;
  } else if (IsGenericOverlayShort(existing->shortHelp) && !incoming->shortHelp.empty() &&
             !IsGenericOverlayShort(incoming->shortHelp)) {
    existing->shortHelp = incoming->shortHelp;
  }
  if (existing->longHelp.empty()) existing->longHelp = incoming->longHelp;
  if (existing->hidden && !incoming->hidden) existing->hidden = false;
  for (auto* child : incoming->commands()) {  // sorted by name
    auto owned = incoming->removeCommand(child);
    cli::Command* have = ChildByName(*existing, owned->name());
    if (have == nullptr) {
      existing->addCommand(std::move(owned));
    } else if (ShouldReplaceLeaf(*have, *owned)) {
      ReplaceChild(*existing, have, std::move(owned));
    } else {
      MergeCommandTree(have, std::move(owned));
    }
  }
}

}  // namespace lvc::cmdtree
