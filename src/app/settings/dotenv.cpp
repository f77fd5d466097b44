/*
 * Turns .env text into key/value pairs in file order, reads such a file with a size cap, and
 * writes pairs into the process environment. readDotEnv reads the file through
 * platform::readFileLimited and hands the text to parseDotEnv, which stops at the first malformed
 * line. Nothing touches the environment until overloadEnv is called with the pairs. Duplicate keys
 * are kept, so the last one in the file wins once they are applied.
 */
#include "app/settings/dotenv.hpp"

#include <cctype>
#include <cstdlib>

#include "platform/secure_files.hpp"

namespace lvc::app {
namespace {

// Far beyond any settings file; a larger one (or a FIFO) is not read at every start.
constexpr std::size_t kMaxDotEnvBytes = 1 << 20;

// The cast to unsigned char keeps std::isspace defined for bytes above 127, such as UTF-8 text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Keys may hold letters, digits, '_', '.' and '-'; an empty key is rejected.
bool validKey(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-')) return false;
  }
  return true;
}

// A quoted value may span lines; returns the value and how much of rest it used.
Result<std::pair<std::string, size_t>> readQuoted(std::string_view rest) {
  // The caller only comes here when rest starts with ' or ", so front() is that quote.
  char quote = rest.front();
  std::string value;
  for (size_t i = 1; i < rest.size(); ++i) {
    char c = rest[i];
    // The count includes both quotes: for rest `"ab" # c` the value is ab and 4 characters are
    // used.
    if (c == quote) return std::pair{value, i + 1};
    // Escapes apply only inside double quotes: "a\nb" becomes a, newline, b, and an unknown escape
    // such as \x keeps just x. Single-quoted text keeps its backslashes.
    if (quote == '"' && c == '\\' && i + 1 < rest.size()) {
      char n = rest[++i];
      value += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n;
      continue;
    }
    value += c;
  }
  // Running out of text before the closing quote fails the whole file.
  return fail(plainError("unterminated quoted value"));
}

}  // namespace

// The first bad line fails the whole parse, with its 1-based line number in the message.
Result<EnvPairs> parseDotEnv(std::string_view text) {
  EnvPairs pairs;
  size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    size_t eol = text.find('\n');
    std::string_view line = trim(text.substr(0, eol));
    std::string_view after = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (line.empty() || line.front() == '#') {
      text = after;
      continue;
    }
    if (line.starts_with("export ")) line = trim(line.substr(7));
    // The separator is whichever of '=' or ':' comes first, so "KEY: v" is accepted and "a:b=c"
    // gives key a with value b=c.
    size_t sep = line.find_first_of("=:");
    std::string_view key = trim(line.substr(0, sep));
    if (sep == std::string_view::npos || !validKey(key)) {
      return fail(plainError("line " + std::to_string(lineNo) + ": expected KEY=VALUE"));
    }
    // rest is cut from text, not from line, so a quoted value can run on past the end of this
    // line. The offset is where line starts inside text, after trimming and any "export ".
    std::string_view rest = trim(text.substr(static_cast<size_t>(line.data() - text.data()) + sep + 1));
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
      auto quoted = readQuoted(rest);
      if (!quoted) return fail(plainError("line " + std::to_string(lineNo) + ": " + errorText(quoted.error())));
      pairs.emplace_back(std::string(key), quoted->first);
      // Whatever follows the closing quote on its line, such as a comment, is skipped up to the
      // next newline.
      std::string_view tail = rest.substr(quoted->second);
      size_t next = tail.find('\n');
      text = next == std::string_view::npos ? std::string_view() : tail.substr(next + 1);
      continue;
    }
    std::string_view value = trim(line.substr(sep + 1));
    // A comment after an unquoted value needs a space before '#': "v #1" gives v, but "v#1" stays
    // v#1.
    if (size_t hash = value.find(" #"); hash != std::string_view::npos) value = trim(value.substr(0, hash));
    pairs.emplace_back(std::string(key), std::string(value));
    text = after;
  }
  return pairs;
}

// Read failures come back unchanged; parse failures are wrapped with the path.
Result<EnvPairs> readDotEnv(const std::string& path) {
  auto text = platform::readFileLimited(path, kMaxDotEnvBytes);
  if (!text) return fail(text.error());
  auto pairs = parseDotEnv(*text);
  if (!pairs) return fail(wrapError(path, pairs.error()));
  return pairs;
}

void overloadEnv(const EnvPairs& pairs) {
  // The third argument 1 replaces any value already set, so a pair given twice ends with the later
  // value.
  for (const auto& [key, value] : pairs) ::setenv(key.c_str(), value.c_str(), 1);
}

}  // namespace lvc::app
