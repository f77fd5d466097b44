#pragma once
// The personal file commands, one constructor each; the group adds them in its order. Each works in the
// group's library.
#include <memory>

#include "app/commands/file/file_common.hpp"
#include "cli/command.hpp"

namespace lvc::app::file {

std::unique_ptr<cli::Command> newFileListCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileInfoCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFilePreviewURLCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileHistoryCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileRecycleCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileUpdatesCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileV2AttributeCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileV2OpenURLCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileV2CEditURLCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileV2SearchV2Command(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileV2ExistCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileQueueCommand(const LibraryRef& lib);

std::unique_ptr<cli::Command> newFileCreateFolderCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileCopyCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileMoveCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileRenameCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileDeleteCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileDeleteCompletelyCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileRecoverCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileClearCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileV2RevertCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileLockCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileKeywordCommand(const LibraryRef& lib);

std::unique_ptr<cli::Command> newFileCreateFileCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileUploadDirCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileDownloadDirCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileV2DownloadCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileV2ImageSearchCommand(const LibraryRef& lib);

std::unique_ptr<cli::Command> newFileLinkCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFilePermissionCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileV2AddCommentCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileV2GetCommentCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileV2SetRemindCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileV2DelRemindCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileV2GetRemindCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileV2GetRemindsCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileV2AddLifecycleCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileV2DelLifecycleCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileV2GetLifecycleCommand(const LibraryRef& lib);

}  // namespace lvc::app::file
