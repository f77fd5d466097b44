/*
 * Answers the hidden "__complete" command. The last argument is the word being completed; the
 * words before it are walked with descend to find the command, and readLine replays the rest as
 * the parser would. The answer, chosen in this order, is a pending flag's offered values, a
 * "--name=" value, flag names, valid arguments or child names, printed one per line and ended by
 * ":" and a directive number.
 */
#include <algorithm>

#include "cli/internal.hpp"

namespace lvc::cli {
namespace {

struct Answer {
  std::vector<std::string> lines;
  int directive = 0;
};

// The part of the command line after the command names, read the way the parser would.
struct LineState {
  Flag* pending = nullptr;  // a flag still waiting for its value (the word being completed)
  Args positional;
};

LineState readLine(const Command& cmd, const Args& rest) {
  BuiltinFlags builtins(cmd);
  LineState s;
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& word = rest[i];
    if (word == "--") {
      // Everything after "--" is positional, even words that start with "-".
      s.positional.insert(s.positional.end(), rest.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest.end());
      return s;
    }
    if (word.size() < 2 || word[0] != '-') {
      s.positional.push_back(word);
      continue;
    }
    Flag* f = flagAwaitingValue(cmd, builtins, word);
    if (f == nullptr) continue;
    // When the flag is the last word before the one being completed, the typed word is its value;
    // otherwise the next word is skipped as that value.
    if (i + 1 == rest.size()) s.pending = f;
    ++i;
  }
  return s;
}

std::string describe(std::string text) {
  // Only the first line is kept and tabs become spaces, since a tab separates a candidate from its
  // description.
  text = text.substr(0, text.find('\n'));
  std::replace(text.begin(), text.end(), '\t', ' ');
  return text;
}

std::string withDescription(const std::string& candidate, const std::string& description) {
  std::string d = describe(description);
  return d.empty() ? candidate : candidate + "\t" + d;
}

void addValues(Answer& a, const std::vector<std::string>& values, const std::string& typed, const std::string& lead) {
  for (const auto& v : values) {
    // Only the part before the tab must match; lead puts back the "--name=" prefix for
    // assignments.
    if (v.substr(0, v.find('\t')).starts_with(typed)) a.lines.push_back(lead + v);
  }
  a.directive |= kDirectiveNoFileComp;
}

Answer flagNames(const Command& cmd, const std::string& typed) {
  BuiltinFlags builtins(cmd);
  auto flags = cmd.completeFlags();
  for (Flag* f : builtins.set.all()) flags.push_back(f);
  std::stable_sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  Answer a;
  for (const Flag* f : flags) {
    if (f->hidden()) continue;
    if (("--" + f->name()).starts_with(typed)) a.lines.push_back(withDescription("--" + f->name(), f->usage()));
    std::string shortForm = "-" + f->shorthand();
    if (!f->shorthand().empty() && shortForm.starts_with(typed)) a.lines.push_back(withDescription(shortForm, f->usage()));
  }
  a.directive = kDirectiveNoFileComp;
  return a;
}

Answer flagAssignment(const Command& cmd, const std::string& typed) {
  size_t eq = typed.find('=');
  BuiltinFlags builtins(cmd);
  // The name lies between "--" and "=", e.g. "--output=js" looks up "output" and offers its values
  // starting with "js", each prefixed with "--output=".
  Flag* f = findLong(cmd, builtins, std::string_view(typed).substr(2, eq - 2));
  Answer a;
  if (f != nullptr && !f->offeredValues().empty()) addValues(a, f->offeredValues(), typed.substr(eq + 1), typed.substr(0, eq + 1));
  return a;
}

Answer childNames(const Command& cmd, const std::string& typed) {
  Answer a;
  for (const Command* c : cmd.commands()) {
    if (c->isAvailable() && c->name().starts_with(typed)) a.lines.push_back(withDescription(c->name(), c->shortHelp));
  }
  // File completion is turned off when a child matched or when positional words can only name
  // commands.
  if (takesOnlyCommands(cmd) || !a.lines.empty()) a.directive = kDirectiveNoFileComp;
  return a;
}

bool isHelpCommand(const Command& cmd) {
  return cmd.hasParent() && !cmd.parent()->hasParent() && cmd.use == "help [command]" && !cmd.hasSubCommands();
}

Answer positionals(Command& cmd, const Args& given, const std::string& typed) {
  if (isHelpCommand(cmd)) {
    Descent topic = descend(cmd.root(), given);
    // For help, the words already given are walked from the root and the children of the command
    // reached are offered.
    return topic.stopWord ? Answer{{}, kDirectiveNoFileComp} : childNames(*topic.command, typed);
  }
  if (!cmd.validArgs.empty()) {
    Answer a;
    addValues(a, cmd.validArgs, typed, "");
    return a;
  }
  // After a positional word, a command without valid values offers nothing and leaves file
  // completion on.
  if (!given.empty()) return {};
  return childNames(cmd, typed);
}

Answer answer(Command& root, const Args& words, const std::string& typed) {
  Descent d = descend(root, words);
  Command& cmd = *d.command;
  LineState line = readLine(cmd, d.rest);
  if (line.pending != nullptr) {
    Answer a;
    if (!line.pending->offeredValues().empty()) addValues(a, line.pending->offeredValues(), typed, "");
    return a;
  }
  if (typed.starts_with("--") && typed.find('=') != std::string::npos) return flagAssignment(cmd, typed);
  if (typed.starts_with("-")) return flagNames(cmd, typed);
  return positionals(cmd, line.positional, typed);
}

}  // namespace

std::unique_ptr<Command> newCompleteCommand() {
  auto cmd = std::make_unique<Command>("__complete [command-line]", "Request shell completion choices");
  cmd->hidden = true;
  cmd->disableFlagParsing = true;
  cmd->run = [](Command& c, const Args& args) -> Status {
    Args words = args;
    std::string typed;
    if (!words.empty()) {
      typed = words.back();
      words.pop_back();
    }
    Answer a = answer(c.root(), words, typed);
    std::string text;
    for (const auto& line : a.lines) {
      text += line;
      text += '\n';
    }
    // The directive line always comes last, e.g. candidates "a" and "b" with directive 0 give
    // "a\nb\n:0\n".
    text += ':';
    text += std::to_string(a.directive);
    text += '\n';
    return c.out().write(text);
  };
  return cmd;
}

}  // namespace lvc::cli
