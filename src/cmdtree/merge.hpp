#pragma once
// Merging of command trees contributed by several sources, with override priorities.
#include <memory>
#include <string>
#include <vector>

namespace lvc::cli {
class Command;
}

namespace lvc::cmdtree {

inline constexpr const char* kOverridePriorityAnnotation = "lvc.override-priority";

// Merges incoming into existing: texts and visibility first, then children by name.
void MergeCommandTree(cli::Command* existing, std::unique_ptr<cli::Command> incoming);
// A leaf is replaced by a leaf of higher priority, or of equal priority with more visible local flags.
bool ShouldReplaceLeaf(const cli::Command& existing, const cli::Command& incoming);
int OverridePriority(const cli::Command& cmd);
int LocalFlagCount(const cli::Command& cmd);
void ReplaceChild(cli::Command& parent, cli::Command* old, std::unique_ptr<cli::Command> replacement);
cli::Command* ChildByName(const cli::Command& parent, const std::string& name);
bool IsGenericOverlayShort(const std::string& shortHelp);

}  // namespace lvc::cmdtree
