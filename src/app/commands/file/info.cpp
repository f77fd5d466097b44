// file info: a file's or folder's record.
#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::file {

std::unique_ptr<cli::Command> newFileInfoCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "info", "获取文件（夹）信息");
  auto& f = o->send;
  f.text("fullpath", "", "文件的路径").path(cmdkit::PathForm::SlashPrefixed);
  f.text("hash", "", "路径hash");
  // The toggles carry what the service should do with this request, such as opening the file or
  // logging a download.
  f.toggle("open", "是否打开该文件(默认false)");
  f.text("hid", "", "版本ID");
  f.toggle("nop", "不包含库权限, 只返回文件夹上设置的权限 (不添加此参数则包含库权限)");
  f.toggle("stat", "记录下载日志 (不添加此参数则不记录)");
  f.text("ignores", "", "忽略哪些返回信息(,隔开) (tag,favorite,property,permission,lock,url,preview,thumbnail)");
  // Both workflow ids default to 0 and are not marked always().
  f.integer("wf-id", 0, "流程ID(流程审批提交前)");
  f.integer("wf-approve-id", 0, "流程审批ID(流程审批提交后)");
  runWith(*cmd, o, passOn(velora::PersonalOp::GetFileInfo));
  return std::move(cmd);
}

}  // namespace lvc::app::file
