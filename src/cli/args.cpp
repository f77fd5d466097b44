/*
 * Builds the validators that check a command's positional arguments. Each returns a null Status on
 * success or a plain error with fixed wording. noArgs is a named type so that takesOnlyCommands
 * can recognise it through std::function::target, and its error comes from unknownCommandError,
 * which can append close child names.
 */
#include <algorithm>

#include <fmt/format.h>

#include "cli/internal.hpp"

namespace lvc::cli {
namespace {

// A named type so that execute() can tell noArgs apart from other validators.
struct NoArgsValidator {
  Status operator()(const Command& cmd, const Args& args) const {
    // A stray word is reported as an unknown command, with suggestions only when the command has
    // children.
    if (args.empty()) return nullptr;
    return unknownCommandError(cmd, args.front(), cmd.hasSubCommands());
  }
};

std::string suggestionText(const Command& cmd, const std::string& word) {
  auto names = suggestionsFor(cmd, word);
  // When no close names exist nothing is added, so the message ends at the quoted command path.
  if (names.empty()) return "";
  std::string out = "\n\nDid you mean this?\n";
  for (const auto& n : names) out += "\t" + n + "\n";
  return out;
}

int count(const Args& args) { return static_cast<int>(args.size()); }

}  // namespace

bool takesOnlyCommands(const Command& cmd) {
  // True for a command with children whose validator is absent or noArgs, so every positional word
  // must name a child.
  return cmd.hasSubCommands() && (!cmd.args || cmd.args.target<NoArgsValidator>() != nullptr);
}

Err unknownCommandError(const Command& cmd, const std::string& word, bool withSuggestions) {
  std::string text = "unknown command " + text::quote(word) + " for " + text::quote(cmd.commandPath());
  if (withSuggestions) text += suggestionText(cmd, word);
  return plainError(std::move(text));
}

ArgsValidator arbitraryArgs() {
  return [](const Command&, const Args&) -> Status { return nullptr; };
}

ArgsValidator noArgs() { return NoArgsValidator{}; }

ArgsValidator exactArgs(int n) {
  return [n](const Command&, const Args& args) -> Status {
    if (count(args) == n) return nullptr;
    return plainError(fmt::format("accepts {} arg(s), received {}", n, args.size()));
  };
}

ArgsValidator maximumNArgs(int n) {
  return [n](const Command&, const Args& args) -> Status {
    if (count(args) <= n) return nullptr;
    return plainError(fmt::format("accepts at most {} arg(s), received {}", n, args.size()));
  };
}

ArgsValidator rangeArgs(int min, int max) {
  return [min, max](const Command&, const Args& args) -> Status {
    if (count(args) >= min && count(args) <= max) return nullptr;
    return plainError(fmt::format("accepts between {} and {} arg(s), received {}", min, max, args.size()));
  };
}

ArgsValidator onlyValidArgs() {
  return [](const Command& cmd, const Args& args) -> Status {
    // An empty list of valid values accepts every argument.
    if (cmd.validArgs.empty()) return nullptr;
    for (const auto& a : args) {
      // A valid value may carry a completion description after a tab.
      bool ok = std::any_of(cmd.validArgs.begin(), cmd.validArgs.end(),
                            [&a](const std::string& v) { return v.substr(0, v.find('\t')) == a; });
      if (!ok) return plainError("invalid argument " + text::quote(a) + " for " + text::quote(cmd.commandPath()));
    }
    return nullptr;
  };
}

ArgsValidator matchAll(std::vector<ArgsValidator> validators) {
  return [validators = std::move(validators)](const Command& cmd, const Args& args) -> Status {
    for (const auto& v : validators) {
      // Validators run in order and the first error is returned; null entries are skipped.
      if (v) LVC_TRY(v(cmd, args));
    }
    return nullptr;
  };
}

}  // namespace lvc::cli
