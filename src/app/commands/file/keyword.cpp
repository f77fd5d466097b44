// file keyword: the tags of a file.
#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::file {

std::unique_ptr<cli::Command> newFileKeywordCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "keyword", "设置文件标签");
  o->send.text("fullpath", "", "文件路径").path(cmdkit::PathForm::SlashPrefixed);
  o->send.text("hash", "", "文件唯一标识");
  // The tags are required and always sent; the file itself is named by --fullpath or --hash.
  o->send.text("keywords", "", "标签, 分号分隔, 如 '秋天;很美'").always().required();
  runWith(*cmd, o, passOn(velora::PersonalOp::SetFileKeyword));
  return std::move(cmd);
}

}  // namespace lvc::app::file
