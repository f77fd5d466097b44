#pragma once
// The personal file commands, one constructor each; the group adds them in its order.
#include <memory>

#include "cli/command.hpp"

namespace lvc::app::file {

std::unique_ptr<cli::Command> newFileListCommand();
std::unique_ptr<cli::Command> newFileInfoCommand();
std::unique_ptr<cli::Command> newFilePreviewURLCommand();
std::unique_ptr<cli::Command> newFileHistoryCommand();
std::unique_ptr<cli::Command> newFileRecycleCommand();
std::unique_ptr<cli::Command> newFileUpdatesCommand();
std::unique_ptr<cli::Command> newFileV2AttributeCommand();
std::unique_ptr<cli::Command> newFileV2OpenURLCommand();
std::unique_ptr<cli::Command> newFileV2CEditURLCommand();
std::unique_ptr<cli::Command> newFileV2SearchV2Command();
std::unique_ptr<cli::Command> newFileV2ExistCommand();
std::unique_ptr<cli::Command> newFileQueueCommand();

std::unique_ptr<cli::Command> newFileCreateFolderCommand();
std::unique_ptr<cli::Command> newFileCopyCommand();
std::unique_ptr<cli::Command> newFileMoveCommand();
std::unique_ptr<cli::Command> newFileRenameCommand();
std::unique_ptr<cli::Command> newFileDeleteCommand();
std::unique_ptr<cli::Command> newFileDeleteCompletelyCommand();
std::unique_ptr<cli::Command> newFileRecoverCommand();
std::unique_ptr<cli::Command> newFileClearCommand();
std::unique_ptr<cli::Command> newFileV2RevertCommand();
std::unique_ptr<cli::Command> newFileLockCommand();
std::unique_ptr<cli::Command> newFileKeywordCommand();

std::unique_ptr<cli::Command> newFileCreateFileCommand();
std::unique_ptr<cli::Command> newFileV2DownloadCommand();
std::unique_ptr<cli::Command> newFileV2ImageSearchCommand();

std::unique_ptr<cli::Command> newFileLinkCommand();
std::unique_ptr<cli::Command> newFilePermissionCommand();
std::unique_ptr<cli::Command> newFileV2AddCommentCommand();
std::unique_ptr<cli::Command> newFileV2GetCommentCommand();
std::unique_ptr<cli::Command> newFileV2SetRemindCommand();
std::unique_ptr<cli::Command> newFileV2DelRemindCommand();
std::unique_ptr<cli::Command> newFileV2GetRemindCommand();
std::unique_ptr<cli::Command> newFileV2GetRemindsCommand();
std::unique_ptr<cli::Command> newFileV2AddLifecycleCommand();
std::unique_ptr<cli::Command> newFileV2DelLifecycleCommand();
std::unique_ptr<cli::Command> newFileV2GetLifecycleCommand();

}  // namespace lvc::app::file
