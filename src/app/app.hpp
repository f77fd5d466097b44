#pragma once
// The command frame: run lifecycle, root command, error printing, configuration and hooks.
#include <memory>
#include <string>
#include <vector>

#include "app/global_flags.hpp"
#include "cli/command.hpp"
#include "errors/err.hpp"
#include "output/output.hpp"
#include "pipeline/engine.hpp"
#include "platform/file_lock.hpp"

namespace lvc::app {

// The whole run over the arguments after the program name; returns the process exit code.
int Execute(const std::vector<std::string>& argv);
// "<version>" or "<version> (<commit>, <time>)".
std::string Version();

// Context keys of the run context.
inline constexpr const char* kTimingContextKey = "timing";
inline constexpr const char* kOutputFileContextKey = "output_file";

// The correction pipeline with its seven handlers.
std::unique_ptr<pipeline::Engine> newPipelineEngine();
std::unique_ptr<cli::Command> NewRootCommandWithEngine(std::shared_ptr<cli::Context> ctx);
void bindPersistentFlags(cli::Command& root, GlobalFlags& flags);
void renderRootHelp(cli::Command& root);
std::vector<cli::Command*> visibleRootCommands(const cli::Command& root);
void annotateRequiredFlagUsages(cli::Command& cmd);
void appendRequiredMarker(cli::Flag& flag);
void hideNonDirectRuntimeCommands(cli::Command& root);
void deduplicateCommands(cli::Command& root);
// A group without a run operation of its own: accepts no arguments and prints its help.
std::unique_ptr<cli::Command> NewPlaceholderParent(const std::string& use, const std::string& shortHelp);

// Error printing.
bool isUnknownCommandError(const Err& err);
Err classifyParserUsageError(const Err& err);
Err flagErrorWithSuggestions(cli::Command& cmd, Err err);
void printExecutionError(cli::Command* cmd, io::Writer& out, io::Writer& errOut, const Err& err);
bool wantsJSONErrors(const cli::Command* cmd);
bool commandRequestsJSONErrors(const cli::Command* cmd);
int resolveVerbosity(const cli::Command* cmd);

// Bearer token installed by the root pre-run hook.
void SetBearerToken(const std::string& token);
std::string BearerToken();

// Configuration.
void registerBuiltinConfigItems();
std::string defaultConfigDir();
std::string exeRelativeConfigDir();
void loadDotEnv();

// Logging.
void configureLogLevel(const GlobalFlags* flags);
void CloseFileLogger();

// The --output file: opened by the root pre-run hook as the command's standard output, closed by the
// post-run hook. A command with its own "output" flag is left alone.
Status configureOutputSink(cli::Command& cmd);
Status closeOutputSink(cli::Command& cmd);
// Empty is fine; an unsafe path is a validation error "<label> 包含不安全的路径: <reason>".
Status validateOptionalPath(const std::string& label, const std::string& path);

// Results.
Status outputJSON(cli::Command& cmd, const output::Payload& payload);
Status writeJSON(io::Writer& w, const output::Payload& value);

// Top-level commands.
std::unique_ptr<cli::Command> newVersionCommand();
std::unique_ptr<cli::Command> newCompletionCommand(cli::Command& root);
std::unique_ptr<cli::Command> newConfigCommand();
std::unique_ptr<cli::Command> buildAuthCommand();
std::unique_ptr<cli::Command> newFileCommand();

// The stored login's access token: the stored one while valid, else a refresh.
Result<std::string> ensureVeloraAccessToken();
// Refreshes the stored login under the cross-process lock on <config dir>/token.refresh.lock; a
// process that waited for the lock returns the token its holder stored.
Result<std::string> refreshVeloraAccessToken();
inline constexpr const char* kTokenRefreshLockFile = "token.refresh.lock";
// The same for an explicit configuration directory and lock wait.
Result<std::string> ensureVeloraAccessTokenIn(const std::string& configDir, const platform::LockWait& wait = {});
Result<std::string> refreshVeloraAccessTokenIn(const std::string& configDir, const platform::LockWait& wait = {});

}  // namespace lvc::app
