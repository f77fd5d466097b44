#pragma once
// The references an agent reads (skills/references/*.md in the source tree), built into the program so
// that it can hand them out wherever it runs.
#include <span>
#include <string_view>

namespace lvc::app {

struct SkillReference {
  std::string_view fileName;  // "recovery-guide.md"
  std::string_view text;
};

// Every reference, by file name.
std::span<const SkillReference> skillReferences();

}  // namespace lvc::app
