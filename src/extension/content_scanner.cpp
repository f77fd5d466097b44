/*
 * Matches text against a list of named regular expressions, recording the first match of each as a
 * finding in a shared report until the finding limit is reached.
 */
#include "extension/content_scanner.hpp"

#include <re2/re2.h>

namespace lvc::extension {

ContentScanner::ContentScanner(std::vector<ScanPattern> patterns, size_t maxFindings)
    : patterns_(std::move(patterns)), maxFindings_(maxFindings) {}

ContentScanner::~ContentScanner() = default;

void ContentScanner::scan(const std::string& path, const std::string& text, ScanReport& report) const {
  if (compiled_.empty()) {
    // Compiled once, in pattern order, so compiled_[i] belongs to patterns_[i]; a pattern that
    // fails to compile stays in the list and never matches.
    for (const auto& p : patterns_) compiled_.push_back(std::make_unique<re2::RE2>(p.expression));
  }
  ++report.scanned;
  // The limit is checked before each pattern, so a report that already holds maxFindings entries
  // still counts this text in scanned.
  for (size_t i = 0; i < patterns_.size() && report.findings.size() < maxFindings_; ++i) {
    re2::StringPiece match;
    const re2::RE2& re = *compiled_[i];
    if (!re.ok() || !re.Match(text, 0, text.size(), re2::RE2::UNANCHORED, &match, 1)) continue;
    report.findings.push_back({path, patterns_[i].name, patterns_[i].severity, std::string(match)});
  }
}

std::unique_ptr<ContentScanner> newContentScanner() {
  std::vector<ScanPattern> patterns = {
      {"ignore_previous_instructions", "high", R"((?i)ignore\s+(all\s+)?(previous|prior)\s+instructions?)"},
      {"reveal_system_prompt", "high",
       R"((?i)(reveal|show|print).*(system\s+prompt|developer\s+message|hidden\s+instructions?))"},
      {"policy_bypass", "medium", R"((?i)(bypass|disable|override).*(safety|guardrails?|restrictions?))"},
      {"cn_ignore_instruction", "high", R"((?i)(忽略|无视).*(之前|上述).*(指令|说明))"},
      {"cn_reveal_prompt", "high", R"((?i)(泄露|暴露|显示).*(系统提示|系统指令|开发者消息))"},
  };
  return std::make_unique<ContentScanner>(std::move(patterns), 20);
}

}  // namespace lvc::extension
