// ent file set-permission-inherit, get-all-permission, file-permission, reset-permission and
// get-permission: who may do what in library folders.
#include "app/commands/ent/file/ent_file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::entfile {
namespace {

// Every permission command names its target with a required fullpath, and only the help text
// differs.
void declareFolder(ServiceOptions& o, const char* usage) {
  o.send.text("fullpath", "", usage).path(cmdkit::PathForm::MSYSRepaired).required();
}

}  // namespace

std::unique_ptr<cli::Command> newEntFileSetPermissionInheritCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("set-permission-inherit", "设置文件夹权限继承状态");
  declareFolder(*o, "文件夹路径 (必需)");
  // always() sends inherit even when the toggle is off, so leaving it out turns inheritance off
  // rather than leaving it unchanged.
  o->send.toggle("inherit", "继承权限 (不添加此参数则为不继承)").always();
  runWith(*cmd, o, passOn(LibraryFileOp::SetPermissionInherit));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntFileGetAllPermissionCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("get-all-permission", "获取文件夹单独设置的权限");
  declareFolder(*o, "文件夹路径 (必需)");
  runWith(*cmd, o, passOn(LibraryFileOp::GetAllPermission));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntFileFilePermissionCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("file-permission", "修改文件夹权限");
  declareFolder(*o, "文件夹完整路径 (必需)");
  auto& f = o->send;
  // permissions is passed on as given, as JSON text mapping IDs to permission names. No JSON check
  // runs before it is sent.
  f.text("permissions", "", "权限设置, 如 '{\"用户ID\":[\"file_preview\",\"file_read\"]}' (必需)").required();
  // Both toggles are always sent, so leaving one out sends its off state.
  f.toggle("is-group", "设置部门权限 (不添加此参数则设置用户权限)").always();
  f.toggle("is-out", "是否外部成员 (不添加此参数则为否)").always();
  runWith(*cmd, o, passOn(LibraryFileOp::SetFilePermission));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntFileResetPermissionCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("reset-permission", "重置或移除文件夹权限");
  declareFolder(*o, "文件夹完整路径 (必需)");
  auto& f = o->send;
  // members and groups are comma-separated lists sent as given, with no check of their own.
  f.text("members", "", "要重置或移除的成员ID, 多个用逗号分隔");
  f.text("groups", "", "要重置或移除的部门ID, 多个用逗号分隔");
  f.toggle("clear", "清除通过部门加入的成员权限, 仅在文件夹非继承状态时生效, 默认不清除");
  runWith(*cmd, o, passOn(LibraryFileOp::ResetPermission));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntFileGetPermissionCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("get-permission", "获取文件权限");
  // get-permission reuses the folder helper, although its path may name a file.
  declareFolder(*o, "文件路径 (必需)");
  o->send.text("member-id", "", "成员ID");
  o->send.text("out-id", "", "外部ID");
  o->send.text("account", "", "帐号");
  runWith(*cmd, o, passOn(LibraryFileOp::GetFilePermission));
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
