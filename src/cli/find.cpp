/*
 * Resolves argument words into a position in the command tree. descend follows child names while
 * keeping every flag word, and any value it takes, in the rest list. findCommand turns a stray
 * word into an unknown-command error only where one applies. traverse also checks that the flags
 * seen before each command name are known at that level, and returns the words after the last
 * command name. Builtin flags are looked up again at each level, so they are matched against the
 * command current at that point.
 */
#include "cli/internal.hpp"

namespace lvc::cli {
namespace {

// A lone "-" is too short to count, and "--" ends flag parsing, so neither is treated as a flag.
bool isFlagWord(const std::string& word) { return word.size() >= 2 && word[0] == '-' && word != "--"; }

// The error the parser would give for a flag word unknown to cmd, checked without setting anything.
Status checkKnown(const Command& cmd, const BuiltinFlags& builtins, std::string_view word) {
  // For "--out=json", find('=') is 5, and substr(2, 3) gives "out". Without an '=', npos - 2 is a
  // huge length, so substr takes the rest of the word.
  if (word[1] == '-') {
    std::string_view name = word.substr(2, word.find('=') - 2);
    if (findLong(cmd, builtins, name) == nullptr) return plainError("unknown flag: --" + std::string(name));
    return nullptr;
  }
  // Short letters are checked one by one until a non-bool flag or an '='. With "-vofile", where v
  // is a bool and o a string, v and o are checked and "file" is left as o's value.
  for (size_t i = 1; i < word.size() && word[i] != '='; ++i) {
    Flag* f = findShort(cmd, builtins, word[i]);
    if (f == nullptr) {
      return plainError(std::string("unknown shorthand flag: '") + word[i] + "' in -" + std::string(word.substr(i)));
    }
    if (f->kind() != FlagKind::Bool) break;  // the remaining letters are its value
  }
  return nullptr;
}

// Whether the next word is this flag's value. An unknown flag is assumed to take one, so that the
// unknown-flag error is reported when a command name follows it.
bool skipsNext(const Command& cmd, const BuiltinFlags& builtins, std::string_view word) {
  // Because an unknown flag is assumed to take a value, "--foo bar" and "-x bar" both skip "bar".
  // "-xy" and "--foo=bar" do not skip the next word.
  if (flagAwaitingValue(cmd, builtins, word) != nullptr) return true;
  if (word.find('=') != std::string_view::npos) return false;
  if (word[1] == '-') return findLong(cmd, builtins, word.substr(2)) == nullptr;
  return word.size() == 2 && findShort(cmd, builtins, word[1]) == nullptr;
}

// rest and restWords grow together, and restWords holds each kept word's index into args.
void keep(Descent& d, const Args& args, std::size_t word) {
  d.rest.push_back(args[word]);
  d.restWords.push_back(word);
}

void keepFrom(Descent& d, const Args& args, std::size_t first) {
  for (std::size_t word = first; word < args.size(); ++word) keep(d, args, word);
}

}  // namespace

// Descent stops at "--" or at the first word that is neither a flag nor a child name. That word
// and all later words go into rest, and the word itself is recorded as stopWord. A flag awaiting a
// value takes the next word even when that word names a command, so in "--name help" the word
// "help" is a value.
Descent descend(Command& root, const Args& args) {
  Descent d;
  d.command = &root;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& word = args[i++];
    if (word == "--") {
      keepFrom(d, args, i - 1);
      return d;
    }
    if (isFlagWord(word)) {
      keep(d, args, i - 1);
      BuiltinFlags builtins(*d.command);
      if (flagAwaitingValue(*d.command, builtins, word) != nullptr && i < args.size()) keep(d, args, i++);
      continue;
    }
    if (Command* child = d.command->childByName(word)) {
      d.command = child;
      continue;
    }
    d.stopWord = word;
    keepFrom(d, args, i - 1);
    return d;
  }
  return d;
}

Found findCommand(Command& root, const Args& args) {
  Descent d = descend(root, args);
  Found found{d.command, std::move(d.rest), nullptr};
  // A stray word is an error only where the command takes nothing but subcommands and still parses
  // flags. Otherwise it stays in rest as a positional argument.
  if (d.stopWord && !d.command->disableFlagParsing && takesOnlyCommands(*d.command)) {
    found.error = unknownCommandError(*d.command, *d.stopWord, true);
  }
  return found;
}

// Example: with args ["-v", "sub", "x"] and root having the child "sub", "-v" is checked against
// the root when "sub" is met, and the result is (sub, ["x"]). Flags before the last command name
// are dropped from the returned words, and flags after it are never checked here.
Result<std::pair<Command*, Args>> traverse(Command& root, const Args& args) {
  Command* cur = &root;
  size_t levelStart = 0;
  std::vector<std::string_view> pending;  // flags met since the last command name
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") break;
    if (isFlagWord(word)) {
      pending.push_back(word);
      BuiltinFlags builtins(*cur);
      if (skipsNext(*cur, builtins, word)) ++i;
      continue;
    }
    Command* child = cur->childByName(word);
    if (child == nullptr) break;
    BuiltinFlags builtins(*cur);
    for (std::string_view flag : pending) {
      if (Err e = checkKnown(*cur, builtins, flag)) return fail(e);
    }
    pending.clear();
    cur = child;
    levelStart = i + 1;
  }
  return std::pair<Command*, Args>{cur, Args(args.begin() + static_cast<std::ptrdiff_t>(levelStart), args.end())};
}

}  // namespace lvc::cli
