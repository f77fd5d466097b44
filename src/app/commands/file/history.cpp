// file history: the versions of a file.
#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::file {

std::unique_ptr<cli::Command> newFileHistoryCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "history", "获取文件历史");
  auto& f = o->send;
  f.text("fullpath", "", "文件路径").path(cmdkit::PathForm::SlashPrefixed);
  f.text("hash", "", "文件唯一标识");
  // Marked always(), so start 0 and size 50 are sent even when left at their defaults.
  f.integer("start", 0, "开始位置").always();
  f.integer("size", 50, "返回条数").always();
  runWith(*cmd, o, passOn(velora::PersonalOp::GetFileHistoryV2));
  return std::move(cmd);
}

}  // namespace lvc::app::file
