// file mkdir: a new folder.
#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::file {
namespace {

Status runCreateFolder(Session& s, const FileOptions& o) {
  const velora::ParamMap params = o.send.values();
  // The path is checked before any request is made. A path that fails validateFullpath returns its
  // error and the service is never called.
  if (Err e = cmdkit::validateFullpath(params.at("fullpath"))) return e;
  return callAndPrint(s, o, velora::PersonalOp::CreateFolder, params);
}

}  // namespace

std::unique_ptr<cli::Command> newFileCreateFolderCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "mkdir", "创建文件夹");
  // Marked always, so fullpath is in the sent values even when empty, and params.at in
  // runCreateFolder finds the key.
  o->send.text("fullpath", "", "文件夹路径 (必需)").path(cmdkit::PathForm::SlashPrefixed).always().required();
  runWith(*cmd, o, runCreateFolder);
  return std::move(cmd);
}

}  // namespace lvc::app::file
