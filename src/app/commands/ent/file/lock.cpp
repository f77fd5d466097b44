// ent file lock: locks or unlocks a library file.
#include "app/commands/ent/file/ent_file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::entfile {
namespace {

// Takes the same steps as passOn(LockFile): the client first, then the call and print. --lock
// needs no check here, because its flag allows only lock and unlock.
Status runLock(Session& s, const ServiceOptions& o) {
  auto client = s.orgClient();
  if (!client) return client.error();
  return callAndPrint(s, *client, LibraryFileOp::LockFile, o.send.values());
}

}  // namespace

std::unique_ptr<cli::Command> newEntFileLockCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("lock", "文件锁的操作");
  o->send.text("fullpath", "", "文件路径 (必需)").path(cmdkit::PathForm::MSYSRepaired).required();
  o->send.text("lock", "", "锁操作: lock 或 unlock (必需)")
      .required()
      .allowed({"lock", "unlock"})
      .flag()
      .rejectedWith([](const std::string& value) {
        // A value outside those two gets this plain error, which quotes it, instead of the default
        // rejection; --lock open is one such value.
        return plainError("--lock 参数值必须是 lock(上锁) 或 unlock(解锁), 当前值: " + cmdkit::quote(value));
      });
  declareOperator(*o);
  runWith(*cmd, o, runLock);
  return std::move(cmd);
}

}  // namespace lvc::app::entfile
