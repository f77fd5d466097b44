// file open-url: the address that opens a file.
#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::file {

std::unique_ptr<cli::Command> newFileOpenURLCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "open-url", "获取文件打开URL");
  o->send.text("fullpath", "", "文件完整路径 (必需)").path(cmdkit::PathForm::SlashPrefixed).always().required();
  runWith(*cmd, o, passOn(velora::PersonalOp::GetFileOpenURLV2));
  return std::move(cmd);
}

}  // namespace lvc::app::file
