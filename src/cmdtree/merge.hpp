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
void mergeCommandTree(cli::Command* existing, std::unique_ptr<cli::Command> incoming);
// A leaf is replaced by a leaf of higher priority, or of equal priority with more visible local flags.
bool shouldReplaceLeaf(const cli::Command& existing, const cli::Command& incoming);
int overridePriority(const cli::Command& cmd);
int localFlagCount(const cli::Command& cmd);
void replaceChild(cli::Command& parent, cli::Command* old, std::unique_ptr<cli::Command> replacement);
cli::Command* childByName(const cli::Command& parent, const std::string& name);
bool isGenericOverlayShort(const std::string& shortHelp);

}  // namespace lvc::cmdtree
