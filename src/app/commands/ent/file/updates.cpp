// ent file updates and updates-count: what changed in the library, and how much.
#include "app/commands/ent/file/ent_file_commands.hpp"

namespace lvc::app::entfile {

std::unique_ptr<cli::Command> newEntFileUpdatesCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("updates", "文件最近更新列表");
  auto& f = o->send;
  f.text("mode", "", "获取模式，空(倒序获取)或compare(正序获取，含已删除文件)");
  // Zero is a meaningful value for both: they travel whenever the command line gives them.
  f.int64("fetch-dateline", 0, "Unix时间戳(毫秒)，获取此时间之后的更新，默认0").whenGiven();
  f.integer("dir", 0, "1只返回文件夹, 0只返回文件, 不传返回全部").whenGiven();
  runWith(*cmd, o, passOn(LibraryFileOp::GetFileUpdates));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntFileUpdatesCountCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("updates-count", "文件更新数量");
  auto& f = o->send;
  f.int64("begin-dateline", 0, "开始时间戳，单位毫秒 (必需)").always().required();
  f.int64("end-dateline", 0, "结束时间戳，单位毫秒 (必需)").always().required();
  f.integer("showdel", 0, "1同时返回删除的文件，默认0不返回").always();
  runWith(*cmd, o, passOn(LibraryFileOp::GetFileUpdatesCount));
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
