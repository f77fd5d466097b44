#pragma once
// How a failed run is reported: the JSON envelope or human text, and the parser's errors classified.
#include "cli/command.hpp"
#include "errors/err.hpp"
#include "io/writer.hpp"

namespace lvc::app {

bool isUnknownCommandError(const Err& err);
Err classifyParserUsageError(const Err& err);
Err flagErrorWithSuggestions(cli::Command& cmd, Err err);
void printExecutionError(cli::Command* cmd, io::Writer& out, io::Writer& errOut, const Err& err);
bool wantsJSONErrors(const cli::Command* cmd);
bool commandRequestsJSONErrors(const cli::Command* cmd);
int resolveVerbosity(const cli::Command* cmd);

}  // namespace lvc::app
