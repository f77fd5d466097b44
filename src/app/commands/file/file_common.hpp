#pragma once
// What the personal file commands share: the signed-in client, parameter building and printing.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "cli/command.hpp"
#include "errors/err.hpp"
#include "velora/clients.hpp"
#include "velora/params.hpp"
#include "velora/personal_operations.hpp"

namespace lvc::app::file {

// The user client and the secret that signs its calls.
struct Personal {
  velora::UserClient client;
  std::string secret;
};
Result<Personal> openPersonal();

std::int64_t mountId(const cli::Command& cmd);

// Parameter building: text when not empty, switches as "1" when set, integers when above 0.
void putText(velora::ParamMap& params, const std::string& key, const std::string& value);
void putSwitch(velora::ParamMap& params, const cli::Command& cmd, const char* flag, const std::string& key);
void putPositive(velora::ParamMap& params, const std::string& key, std::int64_t value);

// Prints a result; an operation that returns nothing prints {"result": "success"}.
Status printResult(cli::Command& cmd, const Result<nlohmann::ordered_json>& result);
// The usual run: open the client, call the operation with the library id and params, print. Empty
// values of params stay at home; those of `always` are sent as they are.
Status callAndPrint(cli::Command& cmd, velora::PersonalOp op, const velora::ParamMap& params,
                    const velora::ParamMap& always = {});

// A command with the usual frame: no positional arguments, the given run function.
std::unique_ptr<cli::Command> newCommand(const char* use, const char* shortHelp, cli::RunFunc run);

}  // namespace lvc::app::file
