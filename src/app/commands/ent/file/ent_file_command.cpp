// ent file: the library file commands, with the flags that find the library's credentials.
#include "app/commands/ent/ent_commands.hpp"
#include "app/commands/ent/file/ent_file_commands.hpp"
#include "platform/platform.hpp"

namespace lvc::app {
namespace {

// With library credentials in the environment and no enterprise ones, binding is not the way in:
// the binding flags still work but leave the help.
bool bindingFlagsHidden() {
  // This is true only when VELORA_ORG_CLIENT_ID is set and not empty while VELORA_CLIENT_ID is
  // empty or unset. If both are set it gives false, and the binding flags stay in the help.
  return !platform::getEnvOr("VELORA_ORG_CLIENT_ID", "").empty() && platform::getEnvOr("VELORA_CLIENT_ID", "").empty();
}

// stat declares no parameter flags of its own. passOn sends whatever o.send holds and prints the
// GetStat answer.
std::unique_ptr<cli::Command> newEntFileStatCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("stat", "统计信息");
  runWith(*cmd, o, entfile::passOn(velora::LibraryFileOp::GetStat));
  return std::move(cmd);
}

}  // namespace

// Builds the group: the persistent library flags, a hook that passes them to the session before a
// subcommand runs, and the subcommands. Four of the subcommands share the mount id through one
// object.
std::unique_ptr<cli::Command> ent::newEntFileCommand() {
  auto cmd = newEntSubgroup("file", "库文件操作");
  cmd->longHelp =
      "库文件操作，包括文件列表、上传、下载、搜索、权限管理等\n库授权获取方式二选一:\n"
      "  1. 自动绑定: 传 --org-id 或 --mount-id (需企业凭证 VELORA_CLIENT_ID/VELORA_CLIENT_SECRET)，\n"
      "     绑定结果缓存 1 小时，期间后续命令可省略这两个参数\n"
      "  2. 直接配置: 设置环境变量 VELORA_ORG_CLIENT_ID 和 VELORA_ORG_CLIENT_SECRET";
  // The hook hands the library's flags to the session, whose library client uses them; the library id
  // is bound for the commands that also send it.
  auto library = std::make_shared<Library>();
  // choice collects the credential and binding flags. Both choice and library are captured by the
  // hook, so the hook sees the values parsed after this function returns.
  auto choice = std::make_shared<LibraryChoice>();
  auto& p = cmd->persistentFlags();
  p.string("org-client-id", "", "库授权client_id (或设置 VELORA_ORG_CLIENT_ID 环境变量)", &choice->orgClientId);
  p.string("org-client-secret", "", "库授权client_secret (或设置 VELORA_ORG_CLIENT_SECRET 环境变量)",
           &choice->orgClientSecret);
  auto& orgId = p.string("org-id", "", "库ID, 自动获取库授权时与 mount-id 二选一 (绑定后缓存 1 小时，可省略)",
                         &choice->orgId);
  // mount-id is stored in library, not in choice, because download, create-file, upload-dir and
  // download-dir also send it as mount_id.
  auto& mountId = p.integer("mount-id", 0, "库空间ID, 自动获取库授权时与 org-id 二选一 (绑定后缓存 1 小时，可省略)",
                            &library->mountId);
  p.string("title", "", "对接库文件的应用或系统名称, 自动获取库授权时使用", &choice->title);
  // The hook works on a copy of choice with the mount id added. The session therefore gets one
  // complete LibraryChoice, and the shared flag objects are left unchanged.
  cmd->persistentPreRun = [library, choice](cli::Command& self, const cli::Args&) -> Status {
    LibraryChoice given = *choice;
    given.mountId = library->mountId;
    sessionOf(self).setLibraryChoice(std::move(given));
    // A null Status lets the subcommand go on.
    return nullptr;
  };
  // This is decided once, when the group is built, from the environment at that moment.
  if (bindingFlagsHidden()) {
    orgId.hide();
    mountId.hide();
  }
  // Each of these constructors takes no arguments. Each call makes a fresh command, and the group
  // then owns it through addCommand.
  for (auto make : {entfile::newEntFileLsCommand, entfile::newEntFileUpdatesCommand,
                    entfile::newEntFileUpdatesCountCommand, entfile::newEntFilePreviewURLCommand,
                    entfile::newEntFileExportURLCommand, entfile::newEntFileCeditURLCommand,
                    entfile::newEntFileInfoCommand, entfile::newEntFileSearchCommand,
                    entfile::newEntFileCreateFolderCommand, entfile::newEntFileUploadServersCommand,
                    entfile::newEntFileCopyCommand, entfile::newEntFileMcopyCommand, entfile::newEntFileMoveCommand,
                    entfile::newEntFileDelCommand, entfile::newEntFileDelCompletelyCommand,
                    entfile::newEntFileRecycleCommand, entfile::newEntFileRecoverCommand,
                    entfile::newEntFileHistoryCommand, entfile::newEntFileLinkCommand,
                    entfile::newEntFileLinkCloseCommand, entfile::newEntFileLinksCommand,
                    entfile::newEntFileLockCommand, entfile::newEntFileSetPermissionInheritCommand,
                    entfile::newEntFileGetAllPermissionCommand, entfile::newEntFileFilePermissionCommand,
                    entfile::newEntFileResetPermissionCommand, entfile::newEntFileGetPermissionCommand,
                    entfile::newEntFileAddTagCommand, entfile::newEntFileDelTagCommand,
                    entfile::newEntFileSetMetadataCommand, entfile::newEntFileDelMetadataCommand,
                    newEntFileStatCommand, entfile::newEntFileQueueStatusCommand}) {
    cmd->addCommand(make());
  }
  // The four commands that read --mount-id are given the same library object the flags write into.
  cmd->addCommand(entfile::newEntFileDownloadCommand(library));
  cmd->addCommand(entfile::newEntFileCreateFileCommand(library));
  cmd->addCommand(entfile::newEntFileUploadDirCommand(library));
  cmd->addCommand(entfile::newEntFileDownloadDirCommand(library));
  return cmd;
}

}  // namespace lvc::app
