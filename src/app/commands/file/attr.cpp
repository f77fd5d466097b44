// file attr: a folder's extra attributes.
#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::file {

// The required fullpath is sent in slash-converted form, and the flag values are handed to passOn
// with GetFileAttributeV2, so no local run function is needed.
std::unique_ptr<cli::Command> newFileAttributeCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "attr", "获取文件夹额外属性");
  o->send.text("fullpath", "", "文件完整路径 (必需)").path(cmdkit::PathForm::SlashConverted).always().required();
  runWith(*cmd, o, passOn(velora::PersonalOp::GetFileAttributeV2));
  return std::move(cmd);
}

}  // namespace lvc::app::file
