// file search: files by keyword.
#include "app/commands/file/file_commands.hpp"

namespace lvc::app::file {

std::unique_ptr<cli::Command> newFileSearchCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "search", "搜索文件");
  // All three are always sent, so a search with no paging flags still sends start 0 and size 20.
  o->send.text("keyword", "", "搜索关键字 (必需)").always().required();
  o->send.integer("start", 0, "开始位置").always();
  o->send.integer("size", 20, "返回条数").always();
  runWith(*cmd, o, passOn(velora::PersonalOp::SearchFileV2));
  return std::move(cmd);
}

}  // namespace lvc::app::file
