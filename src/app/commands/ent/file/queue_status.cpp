// ent file queue-status: how far a queued library batch has come.
#include "app/commands/ent/file/ent_file_commands.hpp"

namespace lvc::app::entfile {

std::unique_ptr<cli::Command> newEntFileQueueStatusCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("queue-status", "查询队列状态");
  o->send.text("queue-id", "", "队列ID (必需)").required();
  runWith(*cmd, o, passOn(LibraryFileOp::GetQueueStatus));
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
