#pragma once
// The favourite commands, one constructor each.
#include <memory>

#include "cli/command.hpp"

namespace lvc::app::favorite {

std::unique_ptr<cli::Command> newFavoriteAddCommand();
std::unique_ptr<cli::Command> newFavoriteRemoveCommand();
std::unique_ptr<cli::Command> newFavoriteListCommand();

}  // namespace lvc::app::favorite
