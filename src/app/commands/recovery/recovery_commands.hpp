#pragma once
// The recovery commands: a failure snapshot turned into a plan or a bundle for an agent, and the outcome
// the agent reports.
#include <memory>

#include "cli/command.hpp"

namespace lvc::app::recovery {

std::unique_ptr<cli::Command> newRecoveryPlanCommand();
std::unique_ptr<cli::Command> newRecoveryExecuteCommand();
std::unique_ptr<cli::Command> newRecoveryFinalizeCommand();

}  // namespace lvc::app::recovery
