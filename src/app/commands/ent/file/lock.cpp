// ent file lock: locks or unlocks a library file.
#include "app/commands/ent/file/ent_file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::entfile {
namespace {

struct LockOptions : ServiceOptions {
  std::string lock;
};

Status runLock(Session& s, const LockOptions& o) {
  auto client = s.orgClient();
  if (!client) return client.error();
  if (o.lock != "lock" && o.lock != "unlock") {
    return plainError("--lock 参数值必须是 lock(上锁) 或 unlock(解锁), 当前值: " + cmdkit::quote(o.lock));
  }
  return callAndPrint(s, *client, "LockFile", o.send.values());
}

}  // namespace

std::unique_ptr<cli::Command> newEntFileLockCommand() {
  auto [cmd, o] = newServiceCommand<LockOptions>("lock", "文件锁的操作");
  o->send.text("fullpath", "", "文件路径 (必需)").path(cmdkit::PathForm::MSYSRepaired).required();
  o->send.text("lock", "", "锁操作: lock 或 unlock (必需)", &o->lock).required();
  declareOperator(*o);
  runWith(*cmd, o, runLock);
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
