// file exist: whether a path or hash names a file.
#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::file {

std::unique_ptr<cli::Command> newFileExistCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "exist", "文件是否存在");
  o->send.text("fullpath", "", "文件路径").path(cmdkit::PathForm::SlashPrefixed);
  o->send.text("hash", "", "文件唯一标识");
  runWith(*cmd, o, passOn(velora::PersonalOp::CheckFileExist));
  return std::move(cmd);
}

}  // namespace lvc::app::file
