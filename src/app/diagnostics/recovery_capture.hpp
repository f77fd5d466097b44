#pragma once
// Recording failed commands for the recovery commands: a service or login failure of a command's run
// becomes a snapshot in the recovery store, whose id the frame prints after the error.
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "errors/err.hpp"
#include "recovery/records.hpp"

namespace lvc::app {

// Makes every command below root record its run's failures; args are the arguments the parser reads.
void captureRunFailures(cli::Command& root, const std::vector<std::string>& args);
// Whether a failure of cmd with err is recorded, for a command outside the local and maintenance
// groups: an "api" or "auth" error, or any failure that came from the service (its error code, or an
// HTTP failure answer heard last on this thread), whatever category the command gave it.
bool shouldCapture(const cli::Command& cmd, const Err& err);
// What failed and how to repeat it, with every secret flag value masked; the context speaks the
// planner's codes and carries the status, Retry-After and ids of the answer the failure came from.
lvc::recovery::RecoveryContext captureContext(const cli::Command& cmd, const cli::Args& positional, const Err& err);
lvc::recovery::Replay captureReplay(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace lvc::app
