/*
 * Builds the file group. One shared Library record is bound to the required persistent --mount-id
 * flag, and each file subcommand is built from that record and attached in the listed order.
 * Because the flag writes into the record, every subcommand reads the same mount id that was
 * parsed for this invocation. The group has no run function of its own, so invoking it alone only
 * shows help.
 */
#include "app/commands/file/file_commands.hpp"
#include "app/run/root_command.hpp"

namespace lvc::app {

std::unique_ptr<cli::Command> newFileCommand() {
  auto cmd = newPlaceholderParent("file", "维络朔匣文件操作");
  cmd->longHelp = "维络朔匣文件操作，支持列表、搜索、上传、下载等。\n需要先登录获取 access_token: lvc auth login";
  cmd->run = nullptr;  // a group: its help, with no library id required for it
  // Bound once here; every file command reads its library from this record.
  auto library = std::make_shared<Library>();
  // The flag is persistent, so it is accepted on every subcommand and written into the one shared
  // record.
  cmd->persistentFlags().integer("mount-id", 0, "库空间ID，-1: 代表个人库 (必需)", &library->mountId).required();
  // This list sets the order in which commands are attached. A new command must be declared in
  // file_commands.hpp and added here, or it is never reachable.
  for (auto make : {file::newFileListCommand, file::newFileInfoCommand, file::newFilePreviewURLCommand,
                    file::newFileCreateFolderCommand, file::newFileCreateFileCommand, file::newFileUploadDirCommand,
                    file::newFileDownloadDirCommand, file::newFileCopyCommand,
                    file::newFileDeleteCommand, file::newFileRecycleCommand, file::newFileRecoverCommand,
                    file::newFileHistoryCommand, file::newFileLinkCommand, file::newFileLockCommand,
                    file::newFileKeywordCommand, file::newFilePermissionCommand, file::newFileUpdatesCommand,
                    file::newFileClearCommand, file::newFileDeleteCompletelyCommand, file::newFileQueueCommand,
                    file::newFileMoveCommand, file::newFileRenameCommand, file::newFileAttributeCommand,
                    file::newFileOpenURLCommand, file::newFileSearchCommand, file::newFileAddCommentCommand,
                    file::newFileGetCommentCommand, file::newFileCEditURLCommand,
                    file::newFileAddLifecycleCommand, file::newFileDelLifecycleCommand,
                    file::newFileGetLifecycleCommand, file::newFileSetRemindCommand,
                    file::newFileDelRemindCommand, file::newFileExistCommand, file::newFileDownloadCommand,
                    file::newFileRevertCommand, file::newFileImageSearchCommand, file::newFileGetRemindCommand,
                    file::newFileGetRemindsCommand}) {
    // Each constructor receives the same shared record, built once above.
    cmd->addCommand(make(library));
  }
  return cmd;
}

}  // namespace lvc::app
