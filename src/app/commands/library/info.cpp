// library info, create, update and delete: the library itself.
#include "app/commands/command_kit.hpp"
#include "app/commands/library/library_commands.hpp"

namespace lvc::app::library {
namespace {

using velora::PersonalOp;

// A command whose one flag is the required --org-id.
std::unique_ptr<cli::Command> newOrgOnlyCommand(const char* use, const char* shortHelp, bool integer,
                                                PersonalOp op) {
  auto [cmd, o] = newServiceCommand<ServiceOptions>(use, shortHelp);
  // The integer argument picks a numeric or a text org-id flag. info declares it as a number and
  // delete as text; in both cases it is required and always sent.
  auto& flag = integer ? o->send.integer("org-id", 0, "库ID (必需)") : o->send.text("org-id", "", "库ID (必需)");
  flag.always().required();
  runWith(*cmd, o, passOnPersonal(op));
  return std::move(cmd);
}

}  // namespace

std::unique_ptr<cli::Command> newLibraryInfoCommand() {
  return newOrgOnlyCommand("info", "获取库信息", true, PersonalOp::GetLibraryInfo);
}

std::unique_ptr<cli::Command> newLibraryDeleteCommand() {
  // delete is the only leaf here that is wrapped to ask for confirmation before it runs.
  return confirmBeforeRunning(newOrgOnlyCommand("delete", "删除库", false, PersonalOp::DeleteLibrary));
}

std::unique_ptr<cli::Command> newLibraryUpdateCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("update", "更新库信息");
  // Neither flag is required or always, so update sends only the flags that are given.
  o->send.text("org-id", "", "库ID");
  o->send.text("name", "", "库名称");
  runWith(*cmd, o, passOnPersonal(PersonalOp::UpdateLibrary));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newLibraryCreateCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("create", "创建库");
  o->send.text("name", "", "库名称 (必需)").always().required();
  // Always sent, so 0, which the help says means a personal library, still reaches the service.
  o->send.integer("ent-id", 0, "企业ID (必需，0表示个人)").always().required();
  // The default is -1, which the help says means no limit. It is not marked always.
  o->send.int64("capacity", -1, "空间上限(字节)，-1表示不限制");
  o->send.text("storage-point", "", "存储点名称");
  runWith(*cmd, o, passOnPersonal(PersonalOp::CreateLibrary));
  return std::move(cmd);
}

}  // namespace lvc::app::library
