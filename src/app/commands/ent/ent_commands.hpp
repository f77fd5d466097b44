#pragma once
// The enterprise commands: one constructor per sub-group, and the library-management commands, which
// two files share.
#include <memory>

#include "cli/command.hpp"

namespace lvc::app::ent {

std::unique_ptr<cli::Command> newEntOAuthCommand();
std::unique_ptr<cli::Command> newEntMemberCommand();
std::unique_ptr<cli::Command> newEntGroupCommand();
std::unique_ptr<cli::Command> newEntSyncCommand();
std::unique_ptr<cli::Command> newEntLogCommand();
std::unique_ptr<cli::Command> newEntRolesCommand();
std::unique_ptr<cli::Command> newEntOrgCommand();
std::unique_ptr<cli::Command> newEntFileCommand();

// A group inside ent: its help.
std::unique_ptr<cli::Command> newEntSubgroup(const char* use, const char* shortHelp);

// Libraries themselves (org.cpp).
std::unique_ptr<cli::Command> newEntOrgCreateCommand();
std::unique_ptr<cli::Command> newEntOrgSetCommand();
std::unique_ptr<cli::Command> newEntOrgInfoCommand();
std::unique_ptr<cli::Command> newEntOrgSearchCommand();
std::unique_ptr<cli::Command> newEntOrgInfoByMemberCommand();
std::unique_ptr<cli::Command> newEntOrgSetByMemberCommand();
std::unique_ptr<cli::Command> newEntOrgListCommand();
std::unique_ptr<cli::Command> newEntOrgBindCommand();
std::unique_ptr<cli::Command> newEntOrgUnbindCommand();
std::unique_ptr<cli::Command> newEntOrgDestroyCommand();
std::unique_ptr<cli::Command> newEntOrgLogCommand();
// Their members and departments (org_members.cpp).
std::unique_ptr<cli::Command> newEntOrgMembersCommand();
std::unique_ptr<cli::Command> newEntOrgMemberCommand();
std::unique_ptr<cli::Command> newEntOrgSetOwnerCommand();
std::unique_ptr<cli::Command> newEntOrgAddMemberCommand();
std::unique_ptr<cli::Command> newEntOrgSetMemberRoleCommand();
std::unique_ptr<cli::Command> newEntOrgDelMemberCommand();
std::unique_ptr<cli::Command> newEntOrgGroupsCommand();
std::unique_ptr<cli::Command> newEntOrgAddGroupCommand();
std::unique_ptr<cli::Command> newEntOrgDelGroupCommand();
std::unique_ptr<cli::Command> newEntOrgSetGroupRoleCommand();

}  // namespace lvc::app::ent
