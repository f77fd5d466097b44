/*
 * Declares the constructors that contact_command.cpp calls, each returning a newly made command
 * that the caller then owns.
 */
#pragma once
// The address-book commands, one constructor each; the groups add them in their order.
#include <memory>

#include "cli/command.hpp"

namespace lvc::app::contact {

// These three are added straight under contact.
std::unique_ptr<cli::Command> newContactRootGroupCommand();
std::unique_ptr<cli::Command> newContactGroupCommand();
std::unique_ptr<cli::Command> newContactMemberCommand();

// Children of the department group.
std::unique_ptr<cli::Command> newContactGroupListCommand();
std::unique_ptr<cli::Command> newContactGroupSearchCommand();
std::unique_ptr<cli::Command> newContactGroupMemberListCommand();
std::unique_ptr<cli::Command> newContactGroupAddCommand();
std::unique_ptr<cli::Command> newContactGroupUpdateCommand();
std::unique_ptr<cli::Command> newContactGroupDelCommand();
std::unique_ptr<cli::Command> newContactGroupAddMemberCommand();
std::unique_ptr<cli::Command> newContactGroupRemoveMemberCommand();

// Children of the member group.
std::unique_ptr<cli::Command> newContactMemberInfoCommand();
std::unique_ptr<cli::Command> newContactMemberGroupsCommand();
std::unique_ptr<cli::Command> newContactMemberAddCommand();
std::unique_ptr<cli::Command> newContactMemberUpdateCommand();
std::unique_ptr<cli::Command> newContactMemberRemoveCommand();

}  // namespace lvc::app::contact
