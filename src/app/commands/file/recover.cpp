// file recover: deleted files back from the recycle bin.
#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::file {

std::unique_ptr<cli::Command> newFileRecoverCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "recover", "恢复已删除文件");
  o->send.text("fullpaths", "", "文件路径, |分隔 (必需)").path(cmdkit::PathForm::SlashPrefixedList).required();
  o->send.text("machine", "", "操作机器");
  runWith(*cmd, o, passOn(velora::PersonalOp::RecoverFiles));
  return std::move(cmd);
}

}  // namespace lvc::app::file
