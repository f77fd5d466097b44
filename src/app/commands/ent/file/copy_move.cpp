// ent file copy, mcopy and move: files and folders to other places in the library.
#include "app/commands/ent/file/ent_file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::entfile {

using cmdkit::PathForm;

std::unique_ptr<cli::Command> newEntFileCopyCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("copy", "复制文件(夹)");
  auto& f = o->send;
  f.text("from-fullpath", "", "源文件路径 (必需)").path(PathForm::MSYSRepaired).required();
  f.text("fullpath", "", "目标文件路径 (必需)").path(PathForm::MSYSRepaired).required();
  declareOperator(*o);
  f.integer("overwrite", 0, "是否覆盖同名文件: 1覆盖, 0不覆盖").oneOrZero();
  runWith(*cmd, o, passOnValidated(LibraryFileOp::CopyFile, {.single = {"from_fullpath", "fullpath"}}));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntFileMcopyCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("mcopy", "高级复制文件(夹)");
  auto& f = o->send;
  f.text("from-fullpaths", "", "源文件路径, 多个用竖号分隔 (必需)").path(PathForm::MSYSRepairedList).required();
  f.text("paths", "", "目标文件夹路径(不包含文件名), 多个用竖号分隔 (必需)").path(PathForm::MSYSRepairedList).required();
  f.integer("copy-all", 0, "1复制文件的所有属性(包括操作人), 默认0不复制").nonZero();
  declareOperator(*o, "操作人ID, 个人库默认是库拥有人ID, 如果操作人不是朔匣用户, 可以用op-name代替",
                  "操作人名称, 如果指定了op-id, 就不需要op-name");
  runWith(*cmd, o, passOnValidated(LibraryFileOp::MultiCopyFile, {.lists = {"from_fullpaths", "paths"}}));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntFileMoveCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("move", "移动文件(夹)");
  auto& f = o->send;
  f.text("fullpath", "", "源文件路径 (必需)").path(PathForm::MSYSRepaired).required();
  f.text("dest-fullpath", "", "目标文件路径 (必需)").path(PathForm::MSYSRepaired).required();
  declareOperator(*o);
  runWith(*cmd, o, passOnValidated(LibraryFileOp::MoveFile, {.single = {"fullpath", "dest_fullpath"}}));
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
