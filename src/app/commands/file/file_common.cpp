#include "app/commands/file/file_common.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/clients.hpp"

namespace lvc::app::file {

Result<Personal> openPersonal() {
  auto client = getUserClient();
  if (!client) return fail(client.error());
  auto secret = getSecret();
  if (!secret) return fail(secret.error());
  return Personal{std::move(*client), std::move(*secret)};
}

std::int64_t mountId(const cli::Command& cmd) { return cmd.flagInt64("mount-id"); }

void putText(velora::ParamMap& params, const std::string& key, const std::string& value) {
  if (!value.empty()) params[key] = value;
}

void putSwitch(velora::ParamMap& params, const cli::Command& cmd, const char* flag, const std::string& key) {
  if (cmd.flagBool(flag)) params[key] = "1";
}

void putPositive(velora::ParamMap& params, const std::string& key, std::int64_t value) {
  if (value > 0) params[key] = std::to_string(value);
}

Status printResult(cli::Command& cmd, const Result<nlohmann::ordered_json>& result) {
  if (!result) return result.error();
  if (result->is_null()) return outputJSON(cmd, {{"result", "success"}});
  return outputJSON(cmd, *result);
}

Status callAndPrint(cli::Command& cmd, velora::PersonalOp op, const velora::ParamMap& params,
                    const velora::ParamMap& always) {
  auto personal = openPersonal();
  if (!personal) return personal.error();
  velora::ParamMap fixed = velora::mountParams(mountId(cmd));
  fixed.insert(always.begin(), always.end());
  return printResult(cmd, velora::callPersonal(personal->client, op, fixed, params, personal->secret));
}

std::unique_ptr<cli::Command> newCommand(const char* use, const char* shortHelp, cli::RunFunc run) {
  auto cmd = std::make_unique<cli::Command>(use, shortHelp);
  cmd->args = cli::noArgs();
  cmd->run = std::move(run);
  return cmd;
}

}  // namespace lvc::app::file
