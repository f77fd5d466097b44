#pragma once
// Helpers shared by the files of the command framework; not part of its public interface.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "text/quote.hpp"

namespace lvc::cli {

// Value parsing; errors carry the reason only ("invalid syntax", "value out of range").
Result<bool> parseBool(std::string_view text);
Result<std::int64_t> parseInt(std::string_view text, std::int64_t min, std::int64_t max);

// -h/--help on every command and --version on a versioned root. They belong to no FlagSet, and a
// command's own flag of the same name (or short letter) takes precedence.
struct BuiltinFlags {
  explicit BuiltinFlags(const Command& cmd);
  bool help = false;
  bool version = false;
  FlagSet set;
};

// A flag as the parser sees it on cmd: the command's own view, then the built-ins.
Flag* findLong(const Command& cmd, const BuiltinFlags& builtins, std::string_view name);
Flag* findShort(const Command& cmd, const BuiltinFlags& builtins, char letter);

// The non-bool flag that word leaves waiting for its value in the next argument ("--name",
// "-f" or "-vf"), or null when word carries its value or is no such flag.
Flag* flagAwaitingValue(const Command& cmd, const BuiltinFlags& builtins, std::string_view word);

struct ParsedFlags {
  Args positional;
  bool help = false;
  bool version = false;
};
// Parses every flag of args into cmd's flags; everything else is positional.
Result<ParsedFlags> parseFlags(Command& cmd, const Args& args);

// The command named by the leading words of args, with those names removed from the rest.
struct Descent {
  Command* command = nullptr;
  Args rest;
  std::vector<std::size_t> restWords;   // where each word of rest stands in args
  std::optional<std::string> stopWord;  // the first word that named no child
};
Descent descend(Command& root, const Args& args);

// descend() plus the "unknown command" check for a command that takes no positional of its own.
struct Found {
  Command* command = nullptr;
  Args rest;
  Err error;
};
Found findCommand(Command& root, const Args& args);

// True when the command's children are the only words it accepts.
bool takesOnlyCommands(const Command& cmd);
Err unknownCommandError(const Command& cmd, const std::string& word, bool withSuggestions);

// The "help" and hidden "__complete" commands that execute() adds to a root.
std::unique_ptr<Command> newHelpCommand(const std::string& rootName);
std::unique_ptr<Command> newCompleteCommand();

// Completion directive bits, shared by the __complete answer and the shell scripts.
enum CompletionDirective : int {
  kDirectiveError = 1,
  kDirectiveNoSpace = 2,
  kDirectiveNoFileComp = 4,
};

// Formatted flag lines of one help section, aligned in one column.
std::string flagUsages(const std::vector<Flag*>& flags);

struct Executor {
  static Status checkFlagGroups(const Command& cmd);
};

Status checkRequiredFlags(const Command& cmd);
// Every flag the command sees against its allowed values, in name order.
Status checkAllowedValues(const Command& cmd);

}  // namespace lvc::cli
