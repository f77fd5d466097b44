#include "app/commands/command_kit.hpp"

#include <nlohmann/json.hpp>

#include "app/output_entry.hpp"
#include "app/root_command.hpp"
#include "app/clients.hpp"
#include "errors/error.hpp"

namespace lvc::app {

Result<Personal> openPersonal() {
  auto client = getUserClient();
  if (!client) return fail(client.error());
  auto secret = getSecret();
  if (!secret) return fail(secret.error());
  return Personal{std::move(*client), std::move(*secret)};
}

Status printResult(cli::Command& cmd, const Result<nlohmann::ordered_json>& result) {
  if (!result) return result.error();
  if (result->is_null()) return outputJSON(cmd, {{"result", "success"}});
  return outputJSON(cmd, *result);
}

Status callPersonalAndPrint(cli::Command& cmd, velora::PersonalOp op, const velora::ParamMap& params) {
  auto personal = openPersonal();
  if (!personal) return personal.error();
  return printResult(cmd, velora::callPersonal(personal->client, op, params, params, personal->secret));
}

Status requireText(const std::string& value, const std::string& message) {
  return value.empty() ? errors::newValidation(message) : nullptr;
}

std::unique_ptr<cli::Command> newCommandGroup(const char* use, const char* shortHelp, const char* longHelp) {
  auto cmd = newPlaceholderParent(use, shortHelp);
  cmd->longHelp = longHelp;
  cmd->run = nullptr;
  return cmd;
}

}  // namespace lvc::app
