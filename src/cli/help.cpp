/*
 * Builds the default help text: the description, usage lines, aliases, examples, available
 * subcommands, and flag tables for the command's own and inherited flags. The "help" command is
 * defined here too. printHelp defers to a custom helpFunc when one is set. Commands that are not
 * available are left out of the listing, and hidden flags are left out of both width and output.
 */
#include <algorithm>

#include "cli/internal.hpp"
#include "text/text.hpp"

namespace lvc::cli {
namespace {

// Defaults that equal the type's zero text ("false", "", "0", "[]") are omitted, and string
// defaults are quoted.
std::string defaultSuffix(const Flag& f) {
  const std::string& d = f.defaultText();
  switch (f.kind()) {
    case FlagKind::Bool: return d == "false" ? "" : " (default " + d + ")";
    case FlagKind::String: return d.empty() ? "" : " (default " + text::quote(d) + ")";
    case FlagKind::Int:
    case FlagKind::Int64: return d == "0" ? "" : " (default " + d + ")";
    case FlagKind::StringList: return d == "[]" ? "" : " (default " + d + ")";
  }
  return "";
}

std::string flagPrefix(const Flag& f) {
  // Flags without a shorthand get six spaces, so that "--name" lines up under "  -o, --"; for
  // example, shorthand o, name out and kind String give "  -o, --out string".
  std::string p = f.shorthand().empty() ? "      --" + f.name() : "  -" + f.shorthand() + ", --" + f.name();
  if (f.kind() != FlagKind::Bool) p += " " + std::string(f.typeName());
  return p;
}

// Continuation lines of a multi-line usage start under its first line.
std::string indentUsage(const std::string& usage, size_t column) {
  std::string out;
  for (char c : usage) {
    out += c;
    if (c == '\n') out.append(column, ' ');
  }
  return out;
}

// An argument that contains a backquote is quoted with text::quote, because wrapping it in
// backquotes would be ambiguous.
std::string backquotedList(const Args& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += args[i].find('`') == std::string::npos ? "`" + args[i] + "`" : text::quote(args[i]);
  }
  return out + "]";
}

bool hasAvailableChildren(const Command& cmd) {
  auto children = cmd.commands();
  return std::any_of(children.begin(), children.end(), [](const Command* c) { return c->isAvailable(); });
}

std::string commandList(const Command& cmd) {
  // The name column is as wide as the longest available name, and never narrower than 11.
  size_t pad = 11;
  for (const Command* c : cmd.commands()) {
    if (c->isAvailable()) pad = std::max(pad, c->name().size());
  }
  std::string out = "\n\nAvailable Commands:";
  for (const Command* c : cmd.commands()) {
    if (!c->isAvailable()) continue;
    std::string name = c->name();
    name.resize(pad, ' ');
    out += "\n  " + name + " " + c->shortHelp;
  }
  return out;
}

std::string nameAndAliases(const Command& cmd) {
  std::string out = cmd.name();
  for (const auto& a : cmd.aliases) out += ", " + a;
  return out;
}

std::string flagSection(const char* title, const std::vector<Flag*>& flags) {
  // When no flag produces a line, the section, title included, is left out entirely.
  std::string lines(text::trimRight(flagUsages(flags), " \t\r\n"));
  return lines.empty() ? "" : std::string("\n\n") + title + "\n" + lines;
}

}  // namespace

std::string flagUsages(const std::vector<Flag*>& flags) {
  size_t width = 0;
  for (const Flag* f : flags) {
    // The width comes from visible flags only. Each usage starts three spaces after the longest
    // prefix, so prefixes of 16 and 22 characters get 9 and 3 spaces.
    if (!f->hidden()) width = std::max(width, flagPrefix(*f).size());
  }
  std::string out;
  for (const Flag* f : flags) {
    if (f->hidden()) continue;
    std::string prefix = flagPrefix(*f);
    out += prefix + std::string(width - prefix.size() + 3, ' ') + indentUsage(f->usage(), width + 3) +
           defaultSuffix(*f) + "\n";
  }
  return out;
}

void Command::printHelp() {
  if (helpFunc) {
    helpFunc(*this);
    return;
  }
  // Help has nowhere to report a failed write; the caller's own output would fail the same way.
  (void)out().write(defaultHelpText());
}

std::string Command::defaultHelpText() const {
  // longHelp is preferred over shortHelp. The usage block is appended only for commands that can
  // run or that have subcommands.
  std::string help(text::trimRight(longHelp.empty() ? shortHelp : longHelp, " \t\r\n"));
  if (!help.empty()) help += "\n\n";
  if (run || hasSubCommands()) help += usageText();
  return help;
}

std::string Command::usageText() const {
  const bool listsChildren = hasAvailableChildren(*this);
  std::string text = "Usage:";
  if (run) text += "\n  " + useLine();
  if (listsChildren) text += "\n  " + commandPath() + " [command]";
  if (!aliases.empty()) text += "\n\nAliases:\n  " + nameAndAliases(*this);
  if (!example.empty()) text += "\n\nExamples:\n" + example;
  if (listsChildren) text += commandList(*this);
  BuiltinFlags builtins(*this);
  auto own = ownFlags();
  // Builtin flags are merged into the command's own flags and sorted by name, so both appear in
  // one "Flags:" section.
  for (Flag* f : builtins.set.all()) own.push_back(f);
  std::stable_sort(own.begin(), own.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  text += flagSection("Flags:", own);
  text += flagSection("Global Flags:", inheritedFlags());
  if (listsChildren) text += "\n\nUse \"" + commandPath() + " [command] --help\" for more information about a command.";
  return text + "\n";
}

std::unique_ptr<Command> newHelpCommand(const std::string& rootName) {
  auto help = std::make_unique<Command>("help [command]", "Help about any command");
  help->longHelp = "Help provides help for any command in the application.\nSimply type " + rootName +
                   " help [path to command] for full details.";
  help->run = [](Command& c, const Args& args) -> Status {
    // The topic is resolved from the root, not from the help command. An unknown topic writes a
    // message plus the root's usage and returns only the write's status, so it is not reported as
    // a command error.
    Found found = findCommand(c.root(), args);
    if (found.error) {
      return c.out().write("Unknown help topic " + backquotedList(args) + "\n" + c.root().usageText());
    }
    found.command->printHelp();
    return nullptr;
  };
  return help;
}

}  // namespace lvc::cli
