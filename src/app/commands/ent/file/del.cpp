// ent file del and del-completely: library files to the recycle bin, or out of it for good.
#include "app/commands/ent/file/ent_file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::entfile {

using cmdkit::PathForm;

std::unique_ptr<cli::Command> newEntFileDelCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("del", "删除文件(夹)");
  auto& f = o->send;
  f.text("fullpath", "", "文件完整路径, fullpath 和 tag 只需传其中一个").path(PathForm::MSYSRepaired);
  f.text("tag", "", "通过标签删除, 多个用分号分隔, fullpath 和 tag 只需传其中一个");
  f.text("path", "", "当使用 tag 方式删除时, 可以指定路径进行删除, 默认空不指定").path(PathForm::MSYSRepaired);
  declareOperator(*o, "操作人ID, 如果操作人不是朔匣用户, 可以用 op-name 代替",
                  "操作人名称, 如果指定了 op-id, 就不需要 op-name");
  const cli::Flag& destroy = f.toggle("destroy", "彻底删除文件不进回收站 (不添加此参数则删除进入回收站)").always().flag();
  runWith(*cmd, o, passOn(LibraryFileOp::DeleteFile));
  // To the recycle bin needs no question; past it, as del-completely, it does.
  return confirmBeforeRunning(std::move(cmd), [&destroy](const cli::Command&) { return destroy.boolValue(); });
}

std::unique_ptr<cli::Command> newEntFileDelCompletelyCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("del-completely", "彻底删除文件(夹)");
  auto& f = o->send;
  f.text("fullpaths", "", "文件路径，多个用竖号分隔").path(PathForm::MSYSRepairedList);
  f.text("tag", "", "标签");
  declareOperator(*o);
  runWith(*cmd, o, passOn(LibraryFileOp::DeleteCompletely));
  return confirmBeforeRunning(std::move(cmd));
}

}  // namespace lvc::app::entfile
