#pragma once
// The account commands, one constructor each; the group adds them in its order.
#include <memory>

#include "cli/command.hpp"
#include "velora/api/personal_operations.hpp"

namespace lvc::app::account {

std::unique_ptr<cli::Command> newAccountFindPasswordCommand();
std::unique_ptr<cli::Command> newAccountEntInfoCommand();
std::unique_ptr<cli::Command> newAccountDeviceToggleCommand();
std::unique_ptr<cli::Command> newAccountDeviceDeleteCommand();
std::unique_ptr<cli::Command> newAccountDeviceDisableNewCommand();
std::unique_ptr<cli::Command> newAccountPasswordChangeCommand();
std::unique_ptr<cli::Command> newAccountServersCommand();
std::unique_ptr<cli::Command> newAccountMailResendCommand();
std::unique_ptr<cli::Command> newAccountMailBindCommand();
std::unique_ptr<cli::Command> newAccountUpdateEntCommand();
std::unique_ptr<cli::Command> newAccountAvatarUploadCommand();

// A command with one required --email, checked not empty, passed on to op. Shared by the mail commands
// and find-password.
std::unique_ptr<cli::Command> newEmailCommand(const char* use, const char* shortHelp, velora::PersonalOp op);

}  // namespace lvc::app::account
