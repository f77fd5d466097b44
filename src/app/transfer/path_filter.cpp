/*
 * Compiles --include and --exclude glob texts into token lists and tests relative paths against
 * them with a dynamic-programming match. make compiles the include list and then the exclude list,
 * and fails on the first pattern with an unclosed class. takes then asks matchesPattern about each
 * pattern.
 */
#include "app/transfer/path_filter.hpp"

#include <algorithm>

#include "errors/error.hpp"

namespace lvc::app {
namespace {

using Token = PathFilter::Token;

// The class starting after "[" at text[at]; at moves past its "]".
Result<Token> readClass(std::string_view text, std::size_t& at) {
  // A leading '!' or '^' right after '[' negates the class.
  Token t{.kind = Token::Class};
  if (at < text.size() && (text[at] == '!' || text[at] == '^')) {
    t.negated = true;
    ++at;
  }
  const std::size_t first = at;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    // A ']' in the first position is a member, not the end: "[]a]" takes ']' or 'a'.
    if (c == ']' && at > first) {
      ++at;
      return t;
    }
    // "[a-c]" expands to the members abc. A '-' just before ']' is literal ("[a-]" holds a and -).
    // A reversed range such as z-a adds nothing.
    if (at + 2 < text.size() && text[at + 1] == '-' && text[at + 2] != ']') {
      for (int x = static_cast<unsigned char>(c); x <= static_cast<unsigned char>(text[at + 2]); ++x) {
        t.members.push_back(static_cast<char>(x));
      }
      at += 2;
    } else {
      t.members.push_back(c);
    }
  }
  // Reaching the end of the text without a ']' makes the whole filter fail.
  return fail(errors::newValidation("过滤模式中的 [ 没有对应的 ]: " + std::string(text)));
}

Result<PathFilter::Pattern> compile(std::string_view text) {
  PathFilter::Pattern pattern;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    // "**" followed by '/' becomes one DoubleStarSlash token; "***" reads as DoubleStar then Star.
    if (c == '*' && at + 1 < text.size() && text[at + 1] == '*') {
      at += 2;
      const bool slash = at < text.size() && text[at] == '/';
      if (slash) ++at;
      pattern.push_back({.kind = slash ? Token::DoubleStarSlash : Token::DoubleStar});
    } else if (c == '*') {
      ++at;
      pattern.push_back({.kind = Token::Star});
    } else if (c == '?') {
      ++at;
      pattern.push_back({.kind = Token::AnyChar});
    } else if (c == '[') {
      ++at;
      auto cls = readClass(text, at);
      if (!cls) return fail(cls.error());
      pattern.push_back(std::move(*cls));
    } else {
      ++at;
      // Every other character is a literal, backslash included; no escape exists.
      pattern.push_back({.kind = Token::Literal, .literal = c});
    }
  }
  return pattern;
}

Result<std::vector<PathFilter::Pattern>> compileAll(const std::vector<std::string>& texts) {
  std::vector<PathFilter::Pattern> out;
  for (const auto& text : texts) {
    auto pattern = compile(text);
    if (!pattern) return fail(pattern.error());
    out.push_back(std::move(*pattern));
  }
  return out;
}

bool takesOne(const Token& t, char c) {
  switch (t.kind) {
    case Token::Literal: return c == t.literal;
    case Token::AnyChar: return c != '/';
    // A class never takes '/'. Comparing with negated flips the result for "[!...]".
    case Token::Class: return c != '/' && (t.members.find(c) != std::string::npos) != t.negated;
    // The star kinds consume no single character here; matchesPattern handles them itself.
    default: return false;
  }
}

}  // namespace

bool matchesPattern(const PathFilter::Pattern& pattern, std::string_view path) {
  // row[j]: the tokens so far match path[0, j). One row per token keeps memory to the path's length.
  const std::size_t n = path.size();
  std::vector<char> row(n + 1, 0), next(n + 1, 0);
  row[0] = 1;
  for (const Token& t : pattern) {
    std::fill(next.begin(), next.end(), 0);
    bool seen = false;  // some row[k] with k < j
    for (std::size_t j = 0; j <= n; ++j) {
      switch (t.kind) {
        case Token::Star:
          // Star either matches nothing at j, or extends its own match at j-1 by one character
          // that is not '/'.
          next[j] = row[j] || (j > 0 && next[j - 1] && path[j - 1] != '/');
          break;
        case Token::DoubleStar:
          // DoubleStar extends across any character, '/' included.
          next[j] = row[j] || (j > 0 && next[j - 1]);
          break;
        case Token::DoubleStarSlash:
          next[j] = row[j] || (j > 0 && path[j - 1] == '/' && seen);
          break;
        default:
          next[j] = j > 0 && row[j - 1] && takesOne(t, path[j - 1]);
      }
      // seen is updated after next[j], so at step j it covers only the row[k] with k < j.
      seen = seen || row[j];
    }
    std::swap(row, next);
  }
  // Only a match of the whole path counts; a matching prefix does not.
  return row[n] != 0;
}

Result<PathFilter> PathFilter::make(const std::vector<std::string>& includes, const std::vector<std::string>& excludes) {
  PathFilter filter;
  auto in = compileAll(includes);
  if (!in) return fail(in.error());
  auto ex = compileAll(excludes);
  if (!ex) return fail(ex.error());
  filter.includes_ = std::move(*in);
  filter.excludes_ = std::move(*ex);
  return filter;
}

bool PathFilter::takes(std::string_view relative) const {
  const auto matches = [relative](const Pattern& p) { return matchesPattern(p, relative); };
  // Given includes, at least one must match; an exclude rejects the path even when an include took
  // it.
  if (!includes_.empty() && std::ranges::none_of(includes_, matches)) return false;
  return std::ranges::none_of(excludes_, matches);
}

}  // namespace lvc::app
