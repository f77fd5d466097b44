// file clear: empties the recycle bin.
#include "app/commands/file/file_commands.hpp"

namespace lvc::app::file {

std::unique_ptr<cli::Command> newFileClearCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "clear", "清空回收站");
  runWith(*cmd, o, passOn(velora::PersonalOp::ClearRecycle));
  return confirmBeforeRunning(std::move(cmd));
}

}  // namespace lvc::app::file
