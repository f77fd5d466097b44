// file lock set and file lock unset.
#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::file {
namespace {

// Builds one lock leaf. Both leaves share the fullpath flag and the LockFile operation, and differ
// only in the lock value each one passes to the service.
std::unique_ptr<cli::Command> newLockActionCommand(const LibraryRef& lib, const char* use, const char* shortHelp,
                                                   const char* action) {
  auto [cmd, o] = fileCommand<FileOptions>(lib, use, shortHelp);
  o->send.text("fullpath", "", "文件路径 (必需)").path(cmdkit::PathForm::MSYSRepaired).always().required();
  runWith(*cmd, o, [action](Session& s, const FileOptions& opts) {
    velora::ParamMap params = opts.send.values();
    // Written after the flag values are collected, so the service always receives this leaf's
    // action as lock: set sends lock and unset sends unlock.
    params["lock"] = action;
    return callAndPrint(s, opts, velora::PersonalOp::LockFile, params);
  });
  return std::move(cmd);
}

}  // namespace

std::unique_ptr<cli::Command> newFileLockCommand(const LibraryRef& lib) {
  auto cmd = newFileSubgroup("lock", "文件锁操作");
  cmd->addCommand(newLockActionCommand(lib, "set", "锁定文件", "lock"));
  cmd->addCommand(newLockActionCommand(lib, "unset", "解锁文件", "unlock"));
  return cmd;
}

}  // namespace lvc::app::file
