// file recycle: one page of the recycle bin.
#include "app/commands/file/file_commands.hpp"

namespace lvc::app::file {

std::unique_ptr<cli::Command> newFileRecycleCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "recycle", "回收站列表");
  o->send.integer("start", 0, "开始位置").always();
  o->send.integer("size", 100, "返回条数").always();
  runWith(*cmd, o, passOn(velora::PersonalOp::GetRecycleList));
  return std::move(cmd);
}

}  // namespace lvc::app::file
