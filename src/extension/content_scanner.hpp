#pragma once
// Scans text handed to agents for prompt-injection phrases.
#include <memory>
#include <string>
#include <vector>

namespace re2 {
class RE2;
}

namespace lvc::extension {

struct ScanPattern {
  std::string name;
  std::string severity;
  std::string expression;
};

struct Finding {
  std::string path;
  std::string pattern;
  std::string severity;
  std::string snippet;
};

struct ScanReport {
  int scanned = 0;
  std::vector<Finding> findings;
};

class ContentScanner {
 public:
  ContentScanner(std::vector<ScanPattern> patterns, size_t maxFindings);
  ~ContentScanner();
  const std::vector<ScanPattern>& patterns() const { return patterns_; }
  size_t maxFindings() const { return maxFindings_; }
  // Adds the findings of one text, found under path, to report (at most maxFindings in all).
  void scan(const std::string& path, const std::string& text, ScanReport& report) const;

 private:
  std::vector<ScanPattern> patterns_;
  size_t maxFindings_;
  // Compiled on first use: construction happens on every run, scanning almost never.
  mutable std::vector<std::unique_ptr<re2::RE2>> compiled_;
};

// The five built-in patterns with a limit of 20 findings.
std::unique_ptr<ContentScanner> newContentScanner();

}  // namespace lvc::extension
