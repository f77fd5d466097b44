// file delete (to the recycle bin) and file delete-completely.
#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"

namespace lvc::app::file {
namespace {

// Checked against the collected values, so a run with no fullpath value stops before the
// DeleteFile request.
Status runDelete(Session& s, const FileOptions& o) {
  const velora::ParamMap params = o.send.values();
  if (!params.contains("fullpath")) return errors::newValidation("请提供 --fullpath 文件路径");
  return callAndPrint(s, o, velora::PersonalOp::DeleteFile, params);
}

}  // namespace

std::unique_ptr<cli::Command> newFileDeleteCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "delete", "删除文件(夹)");
  o->send.text("fullpath", "", "文件夹路径(以 / 结尾) (必需)").path(cmdkit::PathForm::SlashPrefixed).required();
  runWith(*cmd, o, runDelete);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newFileDeleteCompletelyCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "delete-completely", "彻底删除文件");
  o->send.text("fullpath", "", "单个文件路径").path(cmdkit::PathForm::SlashPrefixed);
  o->send.text("fullpaths", "", "多个文件路径, |分隔").path(cmdkit::PathForm::SlashPrefixedList);
  runWith(*cmd, o, passOn(velora::PersonalOp::DeleteCompletely));
  // The permanent delete is wrapped by confirmBeforeRunning. Neither path flag is required, which
  // leaves the choice between one path and a |-separated list to the user.
  return confirmBeforeRunning(std::move(cmd));
}

}  // namespace lvc::app::file
