// Personal API: the caller's enterprises and the modules each has switched on.
#include <nlohmann/json.hpp>

#include "emulator/routes.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// Settings are kept as the JSON text the config gave, so a string stays a string and an object an object.
Answer account_ents(const Call& call) {
  const Config& c = call.state.config;
  json settings = json::object();
  for (const auto& [name, text] : c.modules_setting) settings[name] = json::parse(text);
  const json ent{{"ent_id", c.ent_id}, {"name", c.ent_name}, {"modules", c.modules}, {"modules_setting", settings}};
  return json_answer({{"list", json::array({ent})}});
}

}  // namespace

void add_account_ent_routes(RouteTable& table) { table["/m-api/1/account/ent"] = account_ents; }

}  // namespace lvc::emulator
