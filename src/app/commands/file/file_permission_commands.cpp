// The file permission group: folder permissions of members, departments and external members.
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/commands/file/file_commands.hpp"
#include "app/commands/file/file_common.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"

namespace lvc::app::file {
namespace {

using velora::ParamMap;
using velora::PersonalOp;

// Every permission operation names the folder.
Status callOnFolder(cli::Command& cmd, PersonalOp op, const ParamMap& params, ParamMap always = {}) {
  // Whatever the caller put under "fullpath" in always is replaced by the normalised flag value,
  // so every operation here names the folder the same way.
  always["fullpath"] = cmdkit::normalizeMSYSPath(cmd.flagString("fullpath"));
  // params and always stay separate maps on their way to the Command-based callAndPrint.
  return callAndPrint(cmd, op, params, always);
}

Status runMember(cli::Command& cmd, const cli::Args&) {
  // start and size are always sent, even at 0, because the service requires both. With the flag
  // defaults this is start=0 and size=20.
  ParamMap params{{"start", std::to_string(cmd.flagInt64("start"))}, {"size", std::to_string(cmd.flagInt64("size"))}};
  putText(params, "keyword", cmd.flagString("keyword"));
  putText(params, "format", cmd.flagString("format"));
  // putSwitch maps the dashed flag name to the service's underscore key.
  putSwitch(params, cmd, "on-group", "on_group");
  putSwitch(params, cmd, "is-out", "is_out");
  return callOnFolder(cmd, PersonalOp::GetMemberPermissions, params);
}

// The folder is the only parameter the group listing takes.
Status runGroup(cli::Command& cmd, const cli::Args&) { return callOnFolder(cmd, PersonalOp::GetGroupPermissions, {}); }

// Shared by set and reset, which take the same two audience switches.
ParamMap audienceSwitches(const cli::Command& cmd) {
  ParamMap params;
  putSwitch(params, cmd, "is-group", "is_group");
  putSwitch(params, cmd, "is-out", "is_out");
  return params;
}

// The permission value is the service's JSON, sent as typed.
Status runSet(cli::Command& cmd, const cli::Args&) {
  // The permission text goes into the always map unchanged, with no JSON check.
  return callOnFolder(cmd, PersonalOp::SetPermission, audienceSwitches(cmd),
                      {{"permission", cmd.flagString("permission")}});
}

Status runSetInherit(cli::Command& cmd, const cli::Args&) {
  // inherit is always sent as "1" or "0", so leaving out --inherit explicitly turns inheritance
  // off.
  return callOnFolder(cmd, PersonalOp::SetPermissionInherit, {{"inherit", cmd.flagBool("inherit") ? "1" : "0"}});
}

Status runReset(cli::Command& cmd, const cli::Args&) {
  const std::string permission = cmd.flagString("permission");
  // required() only makes sure the flag was given. This check also rejects an empty or
  // all-whitespace value such as "  ", because find_first_not_of then finds nothing.
  if (permission.find_first_not_of(" \t\r\n\v\f") == std::string::npos) {
    return errors::NewValidation("请提供 --permission 权限设置");
  }
  return callOnFolder(cmd, PersonalOp::ResetPermission, audienceSwitches(cmd), {{"permission", permission}});
}

Status runResetAll(cli::Command& cmd, const cli::Args&) {
  // Any value outside member, group and out is rejected before the type is read.
  if (Err e = cmdkit::checkStringFlagInSet(cmd, "type", {"member", "group", "out"})) return e;
  const std::string type = cmd.flagString("type");
  ParamMap params;
  // Each type sets exactly one switch: group gives is_group=1, member gives is_group=0, and out
  // gives is_out=1 with no is_group at all.
  if (type == "group") params["is_group"] = "1";
  if (type == "member") params["is_group"] = "0";
  if (type == "out") params["is_out"] = "1";
  return callOnFolder(cmd, PersonalOp::ResetAllPermission, params);
}

// Every permission command requires the folder, and callOnFolder normalises it.
void folderFlag(cli::Command& cmd, const char* usage) { cmd.localFlags().string("fullpath", "", usage).required(); }

// The two audience switches for set and reset.
void audienceFlags(cli::Command& cmd) {
  cmd.localFlags().boolean("is-group", false, "是否部门权限");
  cmd.localFlags().boolean("is-out", false, "是否外部成员");
}

std::unique_ptr<cli::Command> newFilePermissionMemberCommand() {
  auto cmd = newCommand("member", "获取文件夹成员权限", runMember);
  cmd->longHelp =
      "获取文件夹成员权限 (GET /m-api/1/file/get_member_permissions)。\n指定 --format csv 时导出所有用户的权限，CSV "
      "内容为 GBK 编码:\n  姓名,邮箱,预览,下载,上传,编辑,删除,外链";
  folderFlag(*cmd, "文件路径 (必需)");
  auto& f = cmd->localFlags();
  f.integer("start", 0, "开始位置 (必需)");
  f.integer("size", 20, "获取数量 (必需)");
  f.string("keyword", "", "成员名关键字");
  // Also read by the output layer as the output format; "csv" is not one, so the output stays JSON.
  f.string("format", "", "为 csv 时导出所有用户的权限(CSV 内容为 GBK 编码)");
  f.boolean("on-group", false, "显示继承部门权限的成员(设置文件夹权限不继承情况下)");
  f.boolean("is-out", false, "是否外部成员");
  return cmd;
}

std::unique_ptr<cli::Command> newFilePermissionGroupCommand() {
  auto cmd = newCommand("group", "获取文件夹部门权限", runGroup);
  folderFlag(*cmd, "文件夹路径 (必需)");
  return cmd;
}

std::unique_ptr<cli::Command> newFilePermissionSetCommand() {
  auto cmd = newCommand("set", "设置文件夹权限", runSet);
  folderFlag(*cmd, "文件夹路径 (必需)");
  cmd->localFlags().string("permission", "", "要重置权限的成员ID数组, 如 '[1420729]' (必需)").required();
  audienceFlags(*cmd);
  return cmd;
}

std::unique_ptr<cli::Command> newFilePermissionSetInheritCommand() {
  auto cmd = newCommand("set-inherit", "设置文件夹权限是否继承", runSetInherit);
  folderFlag(*cmd, "文件夹路径 (必需)");
  cmd->localFlags().boolean("inherit", false, "继承权限 (不添加此参数则为不继承)");
  return cmd;
}

std::unique_ptr<cli::Command> newFilePermissionResetCommand() {
  auto cmd = newCommand("reset", "重置文件夹权限", runReset);
  folderFlag(*cmd, "文件夹路径 (必需)");
  cmd->localFlags().string("permission", "", "权限设置 (必需)").required();
  audienceFlags(*cmd);
  return cmd;
}

std::unique_ptr<cli::Command> newFilePermissionResetAllCommand() {
  auto cmd = newCommand("reset-all", "重置文件夹所有权限", runResetAll);
  folderFlag(*cmd, "文件夹路径 (必需)");
  cmd->localFlags().string("type", "", "重置哪类权限: member成员, group部门, out外部成员 (必需)").required();
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newFilePermissionCommand() {
  auto cmd = NewPlaceholderParent("permission", "文件夹权限操作");
  cmd->run = nullptr;  // a group: its help, with no library id required for it
  // Subcommands are added in list order, one instance from each factory.
  for (auto make : {newFilePermissionMemberCommand, newFilePermissionGroupCommand, newFilePermissionSetCommand,
                    newFilePermissionSetInheritCommand, newFilePermissionResetCommand,
                    newFilePermissionResetAllCommand}) {
    cmd->addCommand(make());
  }
  return cmd;
}

}  // namespace lvc::app::file
