#pragma once
// The cache commands, one constructor each.
#include <memory>

#include "cli/command.hpp"

namespace lvc::app::cache {

std::unique_ptr<cli::Command> newCacheStatusCommand();
std::unique_ptr<cli::Command> newCacheCleanCommand();

}  // namespace lvc::app::cache
