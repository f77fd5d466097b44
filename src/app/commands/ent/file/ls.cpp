// ent file ls: one page of a library folder.
#include "app/commands/ent/file/ent_file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::entfile {

std::unique_ptr<cli::Command> newEntFileLsCommand() {
  auto [cmd, o] = newServiceCommand<PageOptions>("ls", "文件列表");
  o->send.text("fullpath", "", "文件路径").path(cmdkit::PathForm::MSYSRepaired);
  o->send.text("tag", "", "标签");
  declarePage(*o);
  o->send.text("hashs", "", "文件hashs");
  runWith(*cmd, o, passOnPage(LibraryFileOp::GetFileList));
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
