// account servers: the upload and download servers of the account.
#include <nlohmann/json.hpp>

#include "app/commands/account/account_commands.hpp"
#include "app/commands/command_kit.hpp"

namespace lvc::app::account {
namespace {

struct ServersOptions : ServiceOptions {
  std::string serverType, storagePoint;
};

// Both flags are optional and go to getServers as given, so an unset one is passed as empty text.
Status runServers(Session& s, const ServersOptions& o) {
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  return printResult(s, velora::getServers(personal->client, o.serverType, o.storagePoint, personal->secret));
}

}  // namespace

std::unique_ptr<cli::Command> newAccountServersCommand() {
  auto [cmd, o] = newServiceCommand<ServersOptions>("servers", "获取服务器列表");
  // The help names upload and download, but the value is not checked here.
  cmd->localFlags().string("server-type", "", "服务器类型: upload/download", &o->serverType);
  cmd->localFlags().string("storage-point", "", "存储点", &o->storagePoint);
  runWith(*cmd, o, runServers);
  return std::move(cmd);
}

}  // namespace lvc::app::account
