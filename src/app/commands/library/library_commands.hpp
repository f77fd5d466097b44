/*
 * Declares the team-library leaf constructors that newLibraryCommand calls and adds to its group.
 * None of them takes a library reference; each names its library through its own flags. list is
 * not declared here, since library_command.cpp builds it privately.
 */
#pragma once
// The team-library commands, one constructor each; the group adds them in its order.
#include <memory>

#include "cli/command.hpp"

namespace lvc::app::library {

std::unique_ptr<cli::Command> newLibraryInfoCommand();
std::unique_ptr<cli::Command> newLibraryMembersCommand();
std::unique_ptr<cli::Command> newLibraryGroupsCommand();
std::unique_ptr<cli::Command> newLibraryGroupAddCommand();
std::unique_ptr<cli::Command> newLibraryGroupUpdateCommand();
std::unique_ptr<cli::Command> newLibraryMemberAddCommand();
std::unique_ptr<cli::Command> newLibraryMemberUpdateCommand();
std::unique_ptr<cli::Command> newLibraryMemberRemoveCommand();
std::unique_ptr<cli::Command> newLibraryDeleteCommand();
std::unique_ptr<cli::Command> newLibraryGroupRemoveCommand();
std::unique_ptr<cli::Command> newLibraryUpdateCommand();
std::unique_ptr<cli::Command> newLibraryGroupSearchCommand();
std::unique_ptr<cli::Command> newLibraryCreateCommand();

}  // namespace lvc::app::library
