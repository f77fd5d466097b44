// Commands that change the library: folders, copies, moves, names, deletion, recovery, locks and tags.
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

Status runCreateFolder(cli::Command& cmd, const cli::Args&) {
  const std::string path = cmdkit::slashPrefixed(cmd.flagString("fullpath"));
  if (Err e = cmdkit::ValidateFullpath(path)) return e;
  return callAndPrint(cmd, PersonalOp::CreateFolder, {}, {{"fullpath", path}});
}

// The source paths and the target of a copy or a move, validated.
Result<ParamMap> transferParams(const cli::Command& cmd) {
  const std::string path = cmdkit::slashPrefixed(cmd.flagString("fullpath"));
  const std::string paths = cmdkit::slashPrefixedPaths(cmd.flagString("fullpaths"));
  const std::string target = cmdkit::slashPrefixed(cmd.flagString("target-fullpath"));
  if (Err e = cmdkit::ValidateFullpath(path)) return fail(e);
  if (Err e = cmdkit::ValidateFullpaths(paths)) return fail(e);
  if (Err e = cmdkit::ValidateFullpath(target)) return fail(e);
  ParamMap params{{"target_mount_id", cmd.flagString("target-mount-id")}, {"target_fullpath", target}};
  putText(params, "fullpath", path);
  putText(params, "fullpaths", paths);
  return params;
}

Status runCopy(cli::Command& cmd, const cli::Args&) {
  auto params = transferParams(cmd);
  if (!params) return params.error();
  // Kept as text so that an absent flag can be told apart from an explicit 0 or 1.
  const std::string overwrite = cmd.flagString("overwrite");
  // Only an empty value, "0" or "1" is accepted; "true" or "2" fails here before the library is
  // opened.
  if (!overwrite.empty() && overwrite != "0" && overwrite != "1") {
    return errors::NewValidation("overwrite 的值必须是 0 或 1");
  }
  putText(*params, "overwrite", overwrite);
  auto personal = openPersonal();
  if (!personal) return personal.error();
  // Copying goes through velora::CopyFile, which returns the raw answer body, rather than through
  // callAndPrint like the other commands here.
  auto body = velora::CopyFile(personal->client, mountId(cmd), *params, personal->secret);
  if (!body) return body.error();
  // Printed as the service answered it; an answer that is not JSON is shown as text.
  auto value = nlohmann::ordered_json::parse(*body, nullptr, false);
  // parse with exceptions disabled yields a discarded value on bad input, which is then wrapped as
  // a JSON string holding the raw body.
  return outputJSON(cmd, value.is_discarded() ? nlohmann::ordered_json(*body) : value);
}

Status runMove(cli::Command& cmd, const cli::Args&) {
  auto params = transferParams(cmd);
  if (!params) return params.error();
  // Move uses the same validated parameters as copy but has no overwrite option.
  return callAndPrint(cmd, PersonalOp::MoveFile, *params);
}

Status runRename(cli::Command& cmd, const cli::Args&) {
  const std::string path = cmdkit::slashPrefixed(cmd.flagString("fullpath"));
  if (Err e = cmdkit::ValidateFullpath(path)) return e;
  const std::string newName = cmd.flagString("newname");
  // The new name is checked with the file-name rule, not the full-path rule.
  if (Err e = cmdkit::ValidateFileName(newName)) return e;
  return callAndPrint(cmd, PersonalOp::RenameFile, {}, {{"fullpath", path}, {"newname", newName}});
}

Status runDelete(cli::Command& cmd, const cli::Args&) {
  const std::string path = cmdkit::slashPrefixed(cmd.flagString("fullpath"));
  // The only local check is that the prefixed path is not empty; it is not passed through
  // ValidateFullpath.
  if (path.empty()) return errors::NewValidation("请提供 --fullpath 文件路径");
  return callAndPrint(cmd, PersonalOp::DeleteFile, {{"fullpath", path}});
}

// Neither path is checked locally; whichever of the two is given, or both, goes out as is.
Status runDeleteCompletely(cli::Command& cmd, const cli::Args&) {
  ParamMap params;
  putText(params, "fullpath", cmdkit::slashPrefixed(cmd.flagString("fullpath")));
  putText(params, "fullpaths", cmdkit::slashPrefixedPaths(cmd.flagString("fullpaths")));
  return callAndPrint(cmd, PersonalOp::DeleteCompletely, params);
}

Status runRecover(cli::Command& cmd, const cli::Args&) {
  ParamMap params;
  putText(params, "fullpaths", cmdkit::slashPrefixedPaths(cmd.flagString("fullpaths")));
  putText(params, "machine", cmd.flagString("machine"));
  return callAndPrint(cmd, PersonalOp::RecoverFiles, params);
}

// No parameters at all: it empties the recycle bin of the chosen library.
Status runClear(cli::Command& cmd, const cli::Args&) { return callAndPrint(cmd, PersonalOp::ClearRecycle, {}); }

Status runRevert(cli::Command& cmd, const cli::Args&) {
  ParamMap params;
  putText(params, "fullpath", cmdkit::slashPrefixed(cmd.flagString("fullpath")));
  putText(params, "hid", cmd.flagString("hid"));
  return callAndPrint(cmd, PersonalOp::RevertFileHistory, params);
}

// The path is repaired with normalizeMSYSPath rather than slash-prefixed, and action is sent as
// the "lock" value ("lock" or "unlock").
Status runLock(cli::Command& cmd, const char* action) {
  return callAndPrint(cmd, PersonalOp::LockFile, {},
                      {{"fullpath", cmdkit::normalizeMSYSPath(cmd.flagString("fullpath"))}, {"lock", action}});
}

Status runKeyword(cli::Command& cmd, const cli::Args&) {
  ParamMap params;
  putText(params, "fullpath", cmdkit::slashPrefixed(cmd.flagString("fullpath")));
  putText(params, "hash", cmd.flagString("hash"));
  // The keywords always go out, exactly as typed with their semicolons, while the path or hash
  // identifies the file.
  return callAndPrint(cmd, PersonalOp::SetFileKeyword, params, {{"keywords", cmd.flagString("keywords")}});
}

// The action is captured as a raw pointer; both callers pass string literals, which live for the
// whole program.
std::unique_ptr<cli::Command> newLockActionCommand(const char* use, const char* shortHelp, const char* action) {
  auto cmd = newCommand(use, shortHelp, [action](cli::Command& c, const cli::Args&) { return runLock(c, action); });
  cmd->localFlags().string("fullpath", "", "文件路径 (必需)").required();
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newFileCreateFolderCommand() {
  auto cmd = newCommand("mkdir", "创建文件夹", runCreateFolder);
  cmd->localFlags().string("fullpath", "", "文件夹路径 (必需)").required();
  return cmd;
}

std::unique_ptr<cli::Command> newFileCopyCommand() {
  auto cmd = newCommand("copy", "复制文件(夹)", runCopy);
  auto& f = cmd->localFlags();
  f.string("fullpath", "", "要复制文件的路径(单文件复制)");
  f.string("fullpaths", "", "要复制文件的路径(多文件复制,|分隔)");
  f.string("target-mount-id", "", "复制到的mount_id").required();
  f.string("target-fullpath", "", "复制到的目录路径(不含文件名)").required();
  // The default is empty, so nothing is checked or forced; "0" and "1" are the only other values
  // runCopy accepts.
  f.string("overwrite", "", "是否覆盖同名文件,0不覆盖,1覆盖,默认0");
  return cmd;
}

std::unique_ptr<cli::Command> newFileMoveCommand() {
  auto cmd = newCommand("move", "移动文件(夹)", runMove);
  auto& f = cmd->localFlags();
  f.string("fullpath", "", "文件路径(单文件)");
  f.string("fullpaths", "", "多文件路径(分隔)");
  f.string("target-mount-id", "", "移动到的mount_id (必需)").required();
  f.string("target-fullpath", "", "移动到的路径 (必需)").required();
  return cmd;
}

std::unique_ptr<cli::Command> newFileRenameCommand() {
  auto cmd = newCommand("rename", "重命名文件(夹)", runRename);
  cmd->localFlags().string("fullpath", "", "文件路径 (必需)").required();
  cmd->localFlags().string("newname", "", "新的名称 (必需)").required();
  return cmd;
}

std::unique_ptr<cli::Command> newFileDeleteCommand() {
  auto cmd = newCommand("delete", "删除文件(夹)", runDelete);
  // A folder is given with a trailing slash, such as "/docs/".
  cmd->localFlags().string("fullpath", "", "文件夹路径(以 / 结尾) (必需)").required();
  return cmd;
}

std::unique_ptr<cli::Command> newFileDeleteCompletelyCommand() {
  auto cmd = newCommand("delete-completely", "彻底删除文件", runDeleteCompletely);
  cmd->localFlags().string("fullpath", "", "单个文件路径");
  cmd->localFlags().string("fullpaths", "", "多个文件路径, |分隔");
  return cmd;
}

std::unique_ptr<cli::Command> newFileRecoverCommand() {
  auto cmd = newCommand("recover", "恢复已删除文件", runRecover);
  // Several paths are separated by "|", and each one is slash-prefixed by slashPrefixedPaths.
  cmd->localFlags().string("fullpaths", "", "文件路径, |分隔 (必需)").required();
  cmd->localFlags().string("machine", "", "操作机器");
  return cmd;
}

std::unique_ptr<cli::Command> newFileClearCommand() { return newCommand("clear", "清空回收站", runClear); }

std::unique_ptr<cli::Command> newFileV2RevertCommand() {
  auto cmd = newCommand("revert", "还原历史版本", runRevert);
  cmd->localFlags().string("fullpath", "", "文件路径 (必需)").required();
  cmd->localFlags().string("hid", "", "历史版本ID (必需)").required();
  return cmd;
}

std::unique_ptr<cli::Command> newFileLockCommand() {
  // The group's children carry the "lock" and "unlock" actions as their "set" and "unset"
  // subcommands.
  auto cmd = NewPlaceholderParent("lock", "文件锁操作");
  cmd->run = nullptr;  // a group: its help, with no library id required for it
  cmd->addCommand(newLockActionCommand("set", "锁定文件", "lock"));
  cmd->addCommand(newLockActionCommand("unset", "解锁文件", "unlock"));
  return cmd;
}

std::unique_ptr<cli::Command> newFileKeywordCommand() {
  auto cmd = newCommand("keyword", "设置文件标签", runKeyword);
  auto& f = cmd->localFlags();
  f.string("fullpath", "", "文件路径");
  f.string("hash", "", "文件唯一标识");
  f.string("keywords", "", "标签, 分号分隔, 如 '秋天;很美'").required();
  return cmd;
}

}  // namespace lvc::app::file
