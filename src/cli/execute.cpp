/*
 * Runs one command line against a command tree. It adds the built-in help and __complete commands,
 * finds the target command, and parses that command's flags. It then prints help or the version,
 * or validates and runs the command with its hooks. The selected command is always returned
 * alongside the status, even when the lookup fails, so the caller can report the error in that
 * command's terms.
 */
#include "cli/internal.hpp"

namespace lvc::cli {
namespace {

// The walk starts at the failing command and goes up to the root, so the nearest flagErrorFunc
// wins. That handler still receives the command where parsing failed, not the command that
// declared it. If no handler exists, the error passes through unchanged.
Err throughFlagErrorFunc(Command& cmd, Err e) {
  for (Command* c = &cmd; c != nullptr; c = c->parent()) {
    if (c->flagErrorFunc) return c->flagErrorFunc(cmd, std::move(e));
  }
  return e;
}

// Because execute calls this on every run, the lookups by name prevent duplicates on repeated
// calls and leave any user-defined "help" or "__complete" in place. Help is added only to roots
// that have subcommands.
void addBuiltinCommands(Command& root) {
  if (root.hasSubCommands() && root.childByName("help") == nullptr) root.addCommand(newHelpCommand(root.name()));
  if (root.childByName("__complete") == nullptr) root.addCommand(newCompleteCommand());
}

// A custom args validator replaces the default rule. Without one, a command that takes only
// subcommands treats its first positional word as an unknown command.
Status validateArgs(const Command& cmd, const Args& positional) {
  if (cmd.args) return cmd.args(cmd, positional);
  if (takesOnlyCommands(cmd) && !positional.empty()) return unknownCommandError(cmd, positional.front(), true);
  return nullptr;
}

// The chain is collected from the leaf up to the root and then walked in reverse, so the root's
// persistentPreRun runs first. Every hook receives the selected command, not the command that
// declared it.
Status runPreHooks(Command& cmd, const Args& positional) {
  std::vector<Command*> chain;
  for (Command* c = &cmd; c != nullptr; c = c->parent()) chain.push_back(c);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if ((*it)->persistentPreRun) LVC_TRY((*it)->persistentPreRun(cmd, positional));
  }
  if (cmd.preRun) LVC_TRY(cmd.preRun(cmd, positional));
  return nullptr;
}

// Post hooks run in the opposite order from pre hooks: the command's own postRun runs first, then
// the persistent hooks from the leaf up to the root.
Status runPostHooks(Command& cmd, const Args& positional) {
  if (cmd.postRun) LVC_TRY(cmd.postRun(cmd, positional));
  for (Command* c = &cmd; c != nullptr; c = c->parent()) {
    if (c->persistentPostRun) LVC_TRY(c->persistentPostRun(cmd, positional));
  }
  return nullptr;
}

Status runSelected(Command& cmd, const Args& positional) {
  // A command without a run function only shows its help: nothing runs, so nothing is required.
  if (!cmd.run) {
    cmd.printHelp();
    return nullptr;
  }
  // Arguments are validated before any hook runs. The flag checks come after the pre hooks, so
  // those hooks run even when a required flag is missing.
  LVC_TRY(validateArgs(cmd, positional));
  LVC_TRY(runPreHooks(cmd, positional));
  // Flags handed over unparsed were never set, so their checks would fail for no reason.
  if (!cmd.disableFlagParsing) {
    LVC_TRY(checkRequiredFlags(cmd));
    LVC_TRY(Executor::checkFlagGroups(cmd));
    LVC_TRY(checkAllowedValues(cmd));
  }
  LVC_TRY(cmd.run(cmd, positional));
  return runPostHooks(cmd, positional);
}

}  // namespace

ExecuteResult execute(Command& root, const Args& args) {
  addBuiltinCommands(root);
  Found found = findCommand(root, args);
  if (found.error) {
    // Flags still count for how the caller reports the error (for example an output format).
    (void)parseFlags(*found.command, found.rest);
    return {found.command, found.error};
  }
  Command& cmd = *found.command;
  auto parsed = parseFlags(cmd, found.rest);
  if (!parsed) return {&cmd, throughFlagErrorFunc(cmd, parsed.error())};
  if (parsed->help) {
    cmd.printHelp();
    return {&cmd, nullptr};
  }
  // The version is printed even when cmd.version is empty, which gives "<name> version ".
  if (parsed->version) return {&cmd, cmd.out().write(cmd.name() + " version " + cmd.version + "\n")};
  return {&cmd, runSelected(cmd, parsed->positional)};
}

}  // namespace lvc::cli
