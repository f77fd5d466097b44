/*
 * Declares the file subcommand constructors. Each takes the LibraryRef that the file group binds
 * to --mount-id, so no subcommand declares its own library flag.
 */
#pragma once
// The personal file commands, one constructor each; the group adds them in its order. Each works in the
// group's library.
#include <memory>

#include "app/commands/file/file_common.hpp"
#include "cli/command.hpp"

namespace lvc::app::file {

// Commands that ask and print: attr sends a required path to GetFileAttributeV2, cedit-url turns
// its answer into a sign-in link, and exist sends a path or a hash to CheckFileExist.
std::unique_ptr<cli::Command> newFileListCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileInfoCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFilePreviewURLCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileHistoryCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileRecycleCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileUpdatesCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileAttributeCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileOpenURLCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileCEditURLCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileSearchCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileExistCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileQueueCommand(const LibraryRef& lib);

// Commands that change library contents. copy and move validate the source and target paths before
// opening a session, delete requires a fullpath, and delete-completely and clear are wrapped by
// confirmBeforeRunning.
std::unique_ptr<cli::Command> newFileCreateFolderCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileCopyCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileMoveCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileRenameCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileDeleteCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileDeleteCompletelyCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileRecoverCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileClearCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileRevertCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileLockCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileKeywordCommand(const LibraryRef& lib);

// Transfers: create-file uploads one local file in chunks, upload-dir and download-dir walk whole
// folder trees, and download either prints an address or saves the file to --output.
std::unique_ptr<cli::Command> newFileCreateFileCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileUploadDirCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileDownloadDirCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileDownloadCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileImageSearchCommand(const LibraryRef& lib);

// add-comment turns typed @names into mention markup and validates it before sending, while
// get-comment sends only a path.
std::unique_ptr<cli::Command> newFileLinkCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFilePermissionCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileAddCommentCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileGetCommentCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileSetRemindCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileDelRemindCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileGetRemindCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileGetRemindsCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileAddLifecycleCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileDelLifecycleCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newFileGetLifecycleCommand(const LibraryRef& lib);

}  // namespace lvc::app::file
