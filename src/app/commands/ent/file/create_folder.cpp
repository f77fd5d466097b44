// ent file create-folder: a folder in the library.
#include "app/commands/ent/file/ent_file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::entfile {

// Builds create-folder. The only check is on fullpath, which is required and goes through the MSYS
// path repair.
std::unique_ptr<cli::Command> newEntFileCreateFolderCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("create-folder", "创建文件夹");
  o->send.text("fullpath", "", "文件夹路径 (必需)").path(cmdkit::PathForm::MSYSRepaired).required();
  declareOperator(*o);
  // passOnValidated obtains the library client first and then runs validateFullpath on fullpath,
  // so a bad path ends the command before any CreateFolder request is made.
  runWith(*cmd, o, passOnValidated(LibraryFileOp::CreateFolder, {.single = {"fullpath"}}));
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
