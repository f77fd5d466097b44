/*
 * Declares the constructors that newEntFileCommand calls to fill the ent file group. Each returns
 * a new command with its flags declared and its run attached, and the caller owns it through
 * unique_ptr. The four that take a LibraryRef share the group's library object, so the mount id
 * parsed by the group's persistent flags reaches them when they run. The others reach the library
 * only through the session's client, which the group's hook configures before any of them runs.
 */
#pragma once
// The library file commands (ent file): one constructor per command; download and create-file also
// read the group's --mount-id.
#include <memory>

#include "app/commands/ent/file/ent_file_common.hpp"
#include "cli/command.hpp"

namespace lvc::app::entfile {

std::unique_ptr<cli::Command> newEntFileLsCommand();
std::unique_ptr<cli::Command> newEntFileUpdatesCommand();
std::unique_ptr<cli::Command> newEntFileUpdatesCountCommand();
std::unique_ptr<cli::Command> newEntFileDownloadCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newEntFilePreviewURLCommand();
std::unique_ptr<cli::Command> newEntFileExportURLCommand();
std::unique_ptr<cli::Command> newEntFileCeditURLCommand();
std::unique_ptr<cli::Command> newEntFileInfoCommand();
std::unique_ptr<cli::Command> newEntFileSearchCommand();
std::unique_ptr<cli::Command> newEntFileCreateFolderCommand();
std::unique_ptr<cli::Command> newEntFileCreateFileCommand(const LibraryRef& lib);
// upload-dir and download-dir also take the LibraryRef, and the group passes them the same object
// it gives download and create-file.
std::unique_ptr<cli::Command> newEntFileUploadDirCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newEntFileDownloadDirCommand(const LibraryRef& lib);
std::unique_ptr<cli::Command> newEntFileUploadServersCommand();
std::unique_ptr<cli::Command> newEntFileCopyCommand();
std::unique_ptr<cli::Command> newEntFileMcopyCommand();
std::unique_ptr<cli::Command> newEntFileMoveCommand();
// del asks for confirmation only when --destroy is given, while del-completely always asks.
std::unique_ptr<cli::Command> newEntFileDelCommand();
std::unique_ptr<cli::Command> newEntFileDelCompletelyCommand();
std::unique_ptr<cli::Command> newEntFileRecycleCommand();
std::unique_ptr<cli::Command> newEntFileRecoverCommand();
std::unique_ptr<cli::Command> newEntFileHistoryCommand();
std::unique_ptr<cli::Command> newEntFileLinkCommand();
std::unique_ptr<cli::Command> newEntFileLinkCloseCommand();
std::unique_ptr<cli::Command> newEntFileLinksCommand();
std::unique_ptr<cli::Command> newEntFileLockCommand();
std::unique_ptr<cli::Command> newEntFileSetPermissionInheritCommand();
std::unique_ptr<cli::Command> newEntFileGetAllPermissionCommand();
std::unique_ptr<cli::Command> newEntFileFilePermissionCommand();
std::unique_ptr<cli::Command> newEntFileResetPermissionCommand();
std::unique_ptr<cli::Command> newEntFileGetPermissionCommand();
std::unique_ptr<cli::Command> newEntFileAddTagCommand();
std::unique_ptr<cli::Command> newEntFileDelTagCommand();
std::unique_ptr<cli::Command> newEntFileSetMetadataCommand();
std::unique_ptr<cli::Command> newEntFileDelMetadataCommand();
std::unique_ptr<cli::Command> newEntFileQueueStatusCommand();

}  // namespace lvc::app::entfile
