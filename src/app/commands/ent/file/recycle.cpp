// ent file recycle and recover: the library's recycle bin, and files back out of it.
#include "app/commands/ent/file/ent_file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::entfile {

std::unique_ptr<cli::Command> newEntFileRecycleCommand() {
  auto [cmd, o] = newServiceCommand<PageOptions>("recycle", "回收站");
  declarePage(*o);
  o->send.text("order", "", "排序");
  o->send.text("keyword", "", "关键词");
  runWith(*cmd, o, passOnPage(LibraryFileOp::GetRecycleList));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntFileRecoverCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("recover", "恢复已删除文件");
  o->send.text("fullpaths", "", "文件路径，多个用竖号分隔 (必需)").path(cmdkit::PathForm::MSYSRepairedList).required();
  declareOperator(*o);
  runWith(*cmd, o, passOn(LibraryFileOp::RecoverFiles));
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
