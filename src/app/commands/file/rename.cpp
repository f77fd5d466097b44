// file rename: a new name for a file or folder.
#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::file {
namespace {

Status runRename(Session& s, const FileOptions& o) {
  const velora::ParamMap params = o.send.values();
  // Both fields are checked before any request, path first. The first check that fails returns its
  // error.
  if (Err e = cmdkit::validateFullpath(params.at("fullpath"))) return e;
  if (Err e = cmdkit::validateFileName(params.at("newname"))) return e;
  return callAndPrint(s, o, velora::PersonalOp::RenameFile, params);
}

}  // namespace

std::unique_ptr<cli::Command> newFileRenameCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "rename", "重命名文件(夹)");
  o->send.text("fullpath", "", "文件路径 (必需)").path(cmdkit::PathForm::SlashPrefixed).always().required();
  // Always sent, so params.at in runRename finds newname even when it is empty, and
  // validateFileName decides whether it is acceptable.
  o->send.text("newname", "", "新的名称 (必需)").always().required();
  runWith(*cmd, o, runRename);
  return std::move(cmd);
}

}  // namespace lvc::app::file
