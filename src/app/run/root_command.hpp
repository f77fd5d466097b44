#pragma once
// The root command: global flags, hooks, the top-level groups, help and the correction pipeline.
#include <memory>
#include <string>
#include <vector>

#include "app/run/global_flags.hpp"
#include "cli/command.hpp"
#include "output/output.hpp"
#include "pipeline/engine.hpp"

namespace lvc::app {

// The correction pipeline with its seven handlers.
std::unique_ptr<pipeline::Engine> newPipelineEngine();
// The whole command tree with its global flags, sharing ctx (a fresh context when null).
std::unique_ptr<cli::Command> newRootCommand(std::shared_ptr<cli::Context> ctx);
void bindPersistentFlags(cli::Command& root, GlobalFlags& flags);
// The root's persistent flags: the global ones.
const cli::FlagSet& globalFlagSet(const cli::Command& cmd);
// The printer's format and compact JSON for cmd: a command's own text flag named "format" decides ahead
// of the global one (a value that is no format gives the default); its own --json switch asks for
// compact JSON.
void decidePrinting(const cli::Command& cmd, output::Printer& printer);
void renderRootHelp(cli::Command& root);
std::vector<cli::Command*> visibleRootCommands(const cli::Command& root);
void annotateRequiredFlagUsages(cli::Command& cmd);
void appendRequiredMarker(cli::Flag& flag);
void hideNonDirectRuntimeCommands(cli::Command& root);
void deduplicateCommands(cli::Command& root);
// A group without a run operation of its own: accepts no arguments and prints its help.
std::unique_ptr<cli::Command> newPlaceholderParent(const std::string& use, const std::string& shortHelp);

// Top-level commands.
std::unique_ptr<cli::Command> newVersionCommand();
std::unique_ptr<cli::Command> newManCommand();
std::unique_ptr<cli::Command> newCompletionCommand(cli::Command& root);
std::unique_ptr<cli::Command> newConfigCommand();
std::unique_ptr<cli::Command> buildAuthCommand();
std::unique_ptr<cli::Command> newFileCommand();
std::unique_ptr<cli::Command> newAccountCommand();
std::unique_ptr<cli::Command> newFavoriteCommand();
std::unique_ptr<cli::Command> newContactCommand();
std::unique_ptr<cli::Command> newLibraryCommand();
std::unique_ptr<cli::Command> newEntCommand();
std::unique_ptr<cli::Command> newCacheCommand();
std::unique_ptr<cli::Command> newDoctorCommand();
std::unique_ptr<cli::Command> newUpgradeCommand();
std::unique_ptr<cli::Command> newRecoveryCommand();

}  // namespace lvc::app
