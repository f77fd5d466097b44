// The file permission group: folder permissions of members, departments and external members.
#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "text/text.hpp"

namespace lvc::app::file {
namespace {

using velora::PersonalOp;

// Options for reset, which also keep the --permission text so runReset can check it before
// anything is sent.
struct ResetOptions : FileOptions {
  std::string permission;
};

// Options for reset-all. type comes from a local flag and is not sent as typed; runResetAll turns
// it into is_group or is_out.
struct ResetAllOptions : FileOptions {
  std::string type;
};

// Every permission command names the folder, sent even when empty.
void declareFolder(FileOptions& o, const char* usage) {
  o.send.text("fullpath", "", usage).path(cmdkit::PathForm::MSYSRepaired).always().required();
}

// Shared by set and reset. reset-all picks its audience through --type instead.
void declareAudience(FileOptions& o) {
  o.send.toggle("is-group", "是否部门权限");
  o.send.toggle("is-out", "是否外部成员");
}

Status runReset(Session& s, const ResetOptions& o) {
  // A value that is given but blank, such as spaces only, is turned away here with a validation
  // error before any request.
  if (text::isBlank(o.permission)) {
    return errors::newValidation("请提供 --permission 权限设置");
  }
  return callAndPrint(s, o, PersonalOp::ResetPermission, o.send.values());
}

Status runResetAll(Session& s, const ResetAllOptions& o) {
  // Each allowed type sets one parameter: group gives is_group=1, member gives is_group=0 and out
  // gives is_out=1. The allowed list limits type to these three values, so exactly one of the
  // lines below applies.
  velora::ParamMap params = o.send.values();
  if (o.type == "group") params["is_group"] = "1";
  if (o.type == "member") params["is_group"] = "0";
  if (o.type == "out") params["is_out"] = "1";
  return callAndPrint(s, o, PersonalOp::ResetAllPermission, params);
}

std::unique_ptr<cli::Command> newFilePermissionMemberCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "member", "获取文件夹成员权限");
  cmd->longHelp =
      "获取文件夹成员权限 (GET /m-api/1/file/get_member_permissions)。\n指定 --format csv 时导出所有用户的权限，CSV "
      "内容为 GBK 编码:\n  姓名,邮箱,预览,下载,上传,编辑,删除,外链";
  declareFolder(*o, "文件路径 (必需)");
  auto& f = o->send;
  // start and size are always sent, so leaving the flags out still requests start 0 and size 20.
  f.integer("start", 0, "开始位置 (必需)").always();
  f.integer("size", 20, "获取数量 (必需)").always();
  f.text("keyword", "", "成员名关键字");
  // Also read by the output layer as the output format; "csv" is not one, so the output stays JSON.
  f.text("format", "", "为 csv 时导出所有用户的权限(CSV 内容为 GBK 编码)");
  f.toggle("on-group", "显示继承部门权限的成员(设置文件夹权限不继承情况下)");
  f.toggle("is-out", "是否外部成员");
  runWith(*cmd, o, passOn(PersonalOp::GetMemberPermissions));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newFilePermissionGroupCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "group", "获取文件夹部门权限");
  declareFolder(*o, "文件夹路径 (必需)");
  runWith(*cmd, o, passOn(PersonalOp::GetGroupPermissions));
  return std::move(cmd);
}

// The permission value is the service's JSON, sent as typed.
std::unique_ptr<cli::Command> newFilePermissionSetCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "set", "设置文件夹权限");
  declareFolder(*o, "文件夹路径 (必需)");
  o->send.text("permission", "", "要重置权限的成员ID数组, 如 '[1420729]' (必需)").always().required();
  declareAudience(*o);
  runWith(*cmd, o, passOn(PersonalOp::SetPermission));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newFilePermissionSetInheritCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "set-inherit", "设置文件夹权限是否继承");
  declareFolder(*o, "文件夹路径 (必需)");
  // Sent even when the switch is off, so leaving it out is itself a request for no inheritance.
  o->send.toggle("inherit", "继承权限 (不添加此参数则为不继承)").always();
  runWith(*cmd, o, passOn(PersonalOp::SetPermissionInherit));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newFilePermissionResetCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<ResetOptions>(lib, "reset", "重置文件夹权限");
  declareFolder(*o, "文件夹路径 (必需)");
  // Bound to o->permission as well as sent, so runReset checks the same text the request carries.
  o->send.text("permission", "", "权限设置 (必需)", &o->permission).always().required();
  declareAudience(*o);
  runWith(*cmd, o, runReset);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newFilePermissionResetAllCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<ResetAllOptions>(lib, "reset-all", "重置文件夹所有权限");
  declareFolder(*o, "文件夹路径 (必需)");
  cmd->localFlags()
      .string("type", "", "重置哪类权限: member成员, group部门, out外部成员 (必需)", &o->type)
      .allowed({"member", "group", "out"})
      .required();
  runWith(*cmd, o, runResetAll);
  // reset-all is the only leaf in this group that is wrapped to ask for confirmation before it
  // runs.
  return confirmBeforeRunning(std::move(cmd));
}

}  // namespace

std::unique_ptr<cli::Command> newFilePermissionCommand(const LibraryRef& lib) {
  auto cmd = newFileSubgroup("permission", "文件夹权限操作");
  // Each constructor is called once with the same library, and its leaf is added in this list's
  // order.
  for (auto make : {newFilePermissionMemberCommand, newFilePermissionGroupCommand, newFilePermissionSetCommand,
                    newFilePermissionSetInheritCommand, newFilePermissionResetCommand,
                    newFilePermissionResetAllCommand}) {
    cmd->addCommand(make(lib));
  }
  return cmd;
}

}  // namespace lvc::app::file
