// file queue: the state of batch jobs.
#include <nlohmann/json.hpp>

#include "app/commands/file/file_commands.hpp"

namespace lvc::app::file {
namespace {

Status runQueue(Session& s, const FileOptions& o) {
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  // Unlike the passOn leaves, this calls getQueueStatus directly with the mount id, the flag
  // values and the personal secret, and prints what comes back.
  return printResult(s, velora::getQueueStatus(personal->client, o.mountId(), o.send.values(), personal->secret));
}

}  // namespace

std::unique_ptr<cli::Command> newFileQueueCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, "queue", "检测文件执行队列状态");
  // Several queue ids go in one comma-separated string.
  o->send.text("queue-id", "", "队列ID,多个以逗号隔开").required();
  o->send.text("type", "", "队列类型：不传：文件批处理；metadata：元数据批处理；zip：压缩包批处理");
  runWith(*cmd, o, runQueue);
  return std::move(cmd);
}

}  // namespace lvc::app::file
