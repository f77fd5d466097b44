// ent file info: one library file or folder.
#include "app/commands/ent/file/ent_file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::entfile {

// Passes the given flags on to GetFileInfo and prints the answer. No path validation runs here,
// only the MSYS repair of fullpath.
std::unique_ptr<cli::Command> newEntFileInfoCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("info", "文件(夹)信息");
  auto& f = o->send;
  // Neither identifier is marked required, so choosing one of the two is left to the caller.
  f.text("fullpath", "", "文件路径, 需传fullpath或hash其中一个").path(cmdkit::PathForm::MSYSRepaired);
  f.text("hash", "", "文件唯一标识, 需传fullpath或hash其中一个");
  f.text("net", "", "in表示获取内网下载链接, 默认空返回公网链接");
  f.text("attribute", "", "1获取额外属性(子文件数量/大小等), 10只返回基础信息, 默认0");
  f.text("hid", "", "版本ID");
  f.text("ignores", "", "忽略返回信息, 逗号隔开, 可选: tag,favorite,property,permission,lock,url,preview,thumbnail");
  runWith(*cmd, o, passOn(LibraryFileOp::GetFileInfo));
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
