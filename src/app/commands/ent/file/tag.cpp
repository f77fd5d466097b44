// ent file add-tag and del-tag: tags of library files.
#include "app/commands/ent/file/ent_file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::entfile {
namespace {

// Builds add-tag and del-tag alike: both take the same required path and tag list plus the
// operator flags, and differ only in name, help text and the library operation passed on.
std::unique_ptr<cli::Command> newTagCommand(const char* use, const char* shortHelp, LibraryFileOp operation) {
  auto [cmd, o] = newServiceCommand<ServiceOptions>(use, shortHelp);
  o->send.text("fullpath", "", "文件完整路径 (必需)").path(cmdkit::PathForm::MSYSRepaired).required();
  o->send.text("tag", "", "标签, 多个使用分号;分隔 (必需)").required();
  // These two usage strings replace declareOperator's defaults, explaining that op_name stands in
  // for an operator without an op_id.
  declareOperator(*o, "操作人ID, 个人库默认是库拥有人ID, 如果操作人不是朔匣用户, 可以用op_name代替",
                  "操作人名称, 如果指定了op_id, 就不需要op_name");
  runWith(*cmd, o, passOn(operation));
  return std::move(cmd);
}

}  // namespace

std::unique_ptr<cli::Command> newEntFileAddTagCommand() { return newTagCommand("add-tag", "添加标签", LibraryFileOp::AddTag); }

std::unique_ptr<cli::Command> newEntFileDelTagCommand() { return newTagCommand("del-tag", "删除标签", LibraryFileOp::DelTag); }

}  // namespace lvc::app::entfile
