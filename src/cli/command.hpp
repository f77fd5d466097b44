#pragma once
// A small, general command framework: nested commands, local and persistent (inherited) flags, argument
// validators, hooks of all ancestors, help, suggestions, traversal and shell completion. It knows nothing
// of the product that uses it, and never prints errors itself: callers get them as values.
#include <any>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/flag.hpp"
#include "errors/err.hpp"
#include "io/writer.hpp"

namespace lvc::cli {

class Command;
using Args = std::vector<std::string>;
using RunFunc = std::function<Status(Command&, const Args&)>;
using ArgsValidator = std::function<Status(const Command&, const Args&)>;

// The run context shared by a command tree: a cancellation flag and values stored by key.
class Context {
 public:
  bool cancelled() const { return cancelled_.load(); }
  void cancel() { cancelled_.store(true); }
  std::map<std::string, std::any> values;

 private:
  std::atomic<bool> cancelled_{false};
};

// Argument validators. Error texts follow the wording callers classify:
//   noArgs on a command with children: unknown command "x" for "lvc file" (plus suggestions)
//   noArgs without children:           unknown command "x" for "lvc version"
//   exactArgs(n):                      accepts n arg(s), received m
//   maximumNArgs(n):                   accepts at most n arg(s), received m
//   rangeArgs(a, b):                   accepts between a and b arg(s), received m
//   onlyValidArgs:                     invalid argument "x" for "lvc completion"
ArgsValidator arbitraryArgs();
ArgsValidator noArgs();
ArgsValidator exactArgs(int n);
ArgsValidator maximumNArgs(int n);
ArgsValidator rangeArgs(int min, int max);
ArgsValidator onlyValidArgs();
ArgsValidator matchAll(std::vector<ArgsValidator> validators);

class Command {
 public:
  // use: "name [args...]"; the first word is the command's name.
  Command(std::string use, std::string shortHelp);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  std::string use;
  std::string shortHelp;
  std::string longHelp;
  std::string example;
  std::vector<std::string> aliases;
  // Accepted positional values, offered by completion and checked by onlyValidArgs.
  std::vector<std::string> validArgs;
  // Shown by --version on this command when not empty (only meaningful on the root).
  std::string version;
  bool hidden = false;
  // Leaves "[flags]" out of the usage line.
  bool disableFlagsInUseLine = false;
  // Hands every argument, flags and -h included, to run unparsed.
  bool disableFlagParsing = false;
  std::map<std::string, std::string> annotations;

  ArgsValidator args;  // null accepts anything
  RunFunc run;         // null: the command is not runnable and shows its help
  RunFunc persistentPreRun;
  RunFunc preRun;
  RunFunc postRun;
  RunFunc persistentPostRun;
  // Turns a flag parsing error into the error returned; inherited from the nearest ancestor that sets one.
  std::function<Err(Command&, Err)> flagErrorFunc;
  // Replaces the default help of this command (not inherited).
  std::function<void(Command&)> helpFunc;

  std::string name() const;
  // Space-joined names from the root down to this command.
  std::string commandPath() const;
  // The command path followed by the use text's arguments, and " [flags]" unless disabled.
  std::string useLine() const;
  Command* parent() const { return parent_; }
  Command& root();
  bool hasParent() const { return parent_ != nullptr; }

  // Children, sorted by name. Adding sets the child's parent.
  Command& addCommand(std::unique_ptr<Command> child);
  std::unique_ptr<Command> removeCommand(Command* child);
  std::vector<Command*> commands() const;
  Command* childByName(const std::string& nameOrAlias) const;
  bool hasSubCommands() const { return !children_.empty(); }
  bool isAvailable() const;  // not hidden, and runnable or with available children

  // Declaration sets.
  FlagSet& localFlags() { return local_; }
  FlagSet& persistentFlags() { return persistent_; }
  const FlagSet& localFlags() const { return local_; }
  const FlagSet& persistentFlags() const { return persistent_; }

  // The flag this command sees under a name: its own local, its own persistent, then the nearest
  // ancestor's persistent flag (a local flag shadows an inherited one of the same name).
  Flag* lookupFlag(std::string_view name) const;
  Flag* lookupShortFlag(std::string_view letter) const;
  // Every flag the command sees, sorted by name.
  std::vector<Flag*> completeFlags() const;
  // Ancestors' persistent flags not shadowed here, sorted by name.
  std::vector<Flag*> inheritedFlags() const;
  // Local and own persistent flags, sorted by name.
  std::vector<Flag*> ownFlags() const;

  // Readers by name, for code that reaches a flag it did not declare itself (hooks, error printing);
  // commands bind their own flags to an options record instead. A name the command does not see, or a
  // reader of another kind, is a programming error: std::logic_error, never a zero value.
  std::string flagString(std::string_view name) const;
  bool flagBool(std::string_view name) const;
  int flagInt(std::string_view name) const;
  // Reads integer flags of either width.
  std::int64_t flagInt64(std::string_view name) const;
  std::vector<std::string> flagList(std::string_view name) const;
  bool flagChanged(std::string_view name) const;
  Flag& declaredFlag(std::string_view name, std::initializer_list<FlagKind> kinds) const;

  // Flag groups, checked after the pre-run hooks. Errors:
  //   if any flags in the group [a b] are set they must all be set; missing [b]
  //   if any flags in the group [a b] are set none of the others can be; [a b] were all set
  //   at least one of the flags in the group [a b] is required
  void markFlagsRequiredTogether(std::vector<std::string> names);
  void markFlagsMutuallyExclusive(std::vector<std::string> names);
  void markFlagsOneRequired(std::vector<std::string> names);

  // Standard streams, inherited from the nearest ancestor that sets them; standard output/error by default.
  void setOut(io::Writer* w) { out_ = w; }
  void setErr(io::Writer* w) { err_ = w; }
  io::Writer& out() const;
  io::Writer& err() const;

  void setContext(std::shared_ptr<Context> ctx) { context_ = std::move(ctx); }
  // The nearest context up the tree; never null (a background context when none was set).
  std::shared_ptr<Context> context() const;

  // Writes this command's help: helpFunc when set, otherwise the default help.
  void printHelp();
  // The conventional help text: description, usage, aliases, examples, available commands, flags,
  // global flags, and the "Use ... --help" line.
  std::string defaultHelpText() const;
  // The usage part of the default help (everything after the description).
  std::string usageText() const;

 private:
  friend struct Executor;
  std::vector<std::unique_ptr<Command>> children_;
  Command* parent_ = nullptr;
  FlagSet local_;
  FlagSet persistent_;
  std::vector<std::vector<std::string>> requiredTogether_, mutuallyExclusive_, oneRequired_;
  io::Writer* out_ = nullptr;
  io::Writer* err_ = nullptr;
  std::shared_ptr<Context> context_;
};

// A command and the options record its flags are bound to. The run function captures the record, so
// the record lives as long as the command; flags are named once, where they are bound.
template <class Options>
struct CommandWith {
  std::unique_ptr<Command> cmd;
  std::shared_ptr<Options> options;
};

template <class Options>
CommandWith<Options> commandWith(std::string use, std::string shortHelp) {
  return {std::make_unique<Command>(std::move(use), std::move(shortHelp)), std::make_shared<Options>()};
}

struct ExecuteResult {
  Command* command = nullptr;  // the selected command, or null when none was found
  Err error;
};

// Selects the command from args (the arguments after the program name), parses its flags, and runs
// help, --version, the argument validator, the persistent pre-run hooks of every ancestor (root
// first), preRun, required-flag, flag-group and allowed-value checks, run, postRun and the persistent
// post-run hooks (selected command up to the root). Post-run hooks run only when run succeeded. Adds the
// "help" command and the hidden "__complete" command to the root when absent. Prints nothing on error.
// Flag errors pass through the inherited flagErrorFunc. Messages:
//   unknown command "x" for "lvc" (followed by "\n\nDid you mean this?\n\t<name>\n" when close names exist)
//   unknown flag: --x | unknown shorthand flag: 'x' in -xyz | flag needs an argument: --x
//   flag needs an argument: 'x' in -x | invalid argument "v" for "-f, --flag" flag: <reason>
//   required flag(s) "a", "b" not set
//   --name 的值 "v" 不合法，允许值: a, b (a validation error, unless the flag names its own rejection)
ExecuteResult execute(Command& root, const Args& args);

// What the parser makes of each word of an argument list, for callers that record command lines.
struct ArgumentRole {
  // Positional words include those after "--", which counts as a Flag word. Unread: the word on which
  // parsing failed and every word after it, and the words handed unparsed to a command that disables
  // flag parsing: their meaning is unknown.
  enum class Kind { Command, Flag, Value, Positional, Unread };
  Kind kind = Kind::Unread;
  // The long name of the flag whose value this word holds (a Value word, or a Flag word with its value
  // attached: "-pX", "-vpX", "--name=X", "-p=X"), and the byte where that value starts; else empty.
  std::string flag;
  std::size_t valueStart = 0;
};
struct ArgumentMap {
  Command* command = nullptr;  // the command whose flags the words were read against
  std::vector<ArgumentRole> roles;  // one per word of args
};
// Reads args exactly as execute() would, without setting any flag or running anything.
ArgumentMap mapArguments(Command& root, const Args& args);

// Walks the leading command names of args without changing any flag value: flags before a command
// name must be known to the command reached so far (their values are skipped). Returns the command
// reached and the arguments after it, or the error for an unknown flag.
Result<std::pair<Command*, Args>> traverse(Command& root, const Args& args);

// Names of available children of cmd close to typed (edit distance at most 2, or typed is a prefix).
std::vector<std::string> suggestionsFor(const Command& cmd, const std::string& typed);

// Completion scripts that call back "<root> __complete <words...> <current word>".
Status writeBashCompletion(Command& root, io::Writer& w);
Status writeZshCompletion(Command& root, io::Writer& w);
Status writeFishCompletion(Command& root, io::Writer& w);

}  // namespace lvc::cli
