// file updates: the library's recent changes between two instants.
#include <nlohmann/json.hpp>

#include "app/commands/file/file_commands.hpp"
#include "errors/error.hpp"

namespace lvc::app::file {
namespace {

Status runUpdates(Session& s, const FileOptions& o) {
  if (o.mountId() <= 0) return plainError("--mount-id 必须为正整数");
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  return printResult(s, velora::getFileUpdates(personal->client, o.mountId(), o.send.values(), personal->secret));
}

}  // namespace

std::unique_ptr<cli::Command> newFileUpdatesCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "updates", "文件最近更新列表");
  auto& f = o->send;
  f.int64("from-datelinems", 0, "开始毫秒 (必需)").always().required();
  f.int64("to-datelinems", 0, "结束毫秒 (必需)").always().required();
  f.integer("size", 20, "数据长度").always();
  f.integer("act", 0, "操作类型").whenGiven();  // an explicit --act 0 is a filter of its own
  f.integer("act-member-id", 0, "操作人ID");
  runWith(*cmd, o, runUpdates);
  return std::move(cmd);
}

}  // namespace lvc::app::file
