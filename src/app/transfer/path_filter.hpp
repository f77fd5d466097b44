#pragma once
// Which paths of a folder transfer take part: --include and --exclude patterns matched against the path
// relative to the root, names joined by "/". "*" and "?" stay within one name, "**" spans names ("**/"
// also matches nothing), "[...]" is a class of one character ("[!...]" or "[^...]" its complement, "a-z"
// a range). A path is taken when it matches an include (or none is given) and no exclude.
#include <string>
#include <string_view>
#include <vector>

#include "errors/err.hpp"

namespace lvc::app {

class PathFilter {
 public:
  // A validation error names a pattern that cannot be read (an unclosed class).
  static Result<PathFilter> make(const std::vector<std::string>& includes, const std::vector<std::string>& excludes);
  bool takes(std::string_view relative) const;
  bool empty() const { return includes_.empty() && excludes_.empty(); }

  struct Token {
    enum Kind { Literal, AnyChar, Star, DoubleStar, DoubleStarSlash, Class } kind;
    char literal = 0;
    std::string members;  // a class's characters, ranges expanded
    bool negated = false;
  };
  using Pattern = std::vector<Token>;

 private:
  std::vector<Pattern> includes_, excludes_;
};

// Whether the whole of path matches pattern; linear in the pattern's tokens times the path's length.
bool matchesPattern(const PathFilter::Pattern& pattern, std::string_view path);

}  // namespace lvc::app
