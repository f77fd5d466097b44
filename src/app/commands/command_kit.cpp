#include "app/commands/command_kit.hpp"

#include <nlohmann/json.hpp>

#include "app/output_entry.hpp"
#include "app/clients.hpp"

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

}  // namespace lvc::app
