// file revert: a file back to one of its versions.
#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::file {

std::unique_ptr<cli::Command> newFileRevertCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "revert", "还原历史版本");
  o->send.text("fullpath", "", "文件路径 (必需)").path(cmdkit::PathForm::SlashPrefixed).required();
  o->send.text("hid", "", "历史版本ID (必需)").required();
  runWith(*cmd, o, passOn(velora::PersonalOp::RevertFileHistory));
  return std::move(cmd);
}

}  // namespace lvc::app::file
