#pragma once
// What the address-book commands share: the enterprise every one of them names, the value checks on
// departments and members, and the run that opens the client before it checks.
#include <functional>
#include <memory>
#include <string>

#include "app/commands/command_kit.hpp"
#include "cli/command.hpp"

namespace lvc::app::contact {

// The part every contact command's options record starts with.
struct ContactOptions : ServiceOptions {
  std::string entId;
};

// A contact command with its required --ent-id, sent as ent_id when given.
template <class Options>
cli::CommandWith<Options> contactCommand(const char* use, const char* shortHelp) {
  auto made = newServiceCommand<Options>(use, shortHelp);
  made.options->send.text("ent-id", "", "企业ID (必需)", &made.options->entId).required();
  return made;
}

// Empty passes; anything else must be "0" or "1".
Status checkState(const std::string& state);
// Empty passes; anything else must be a mainland mobile number.
Status checkPhone(const std::string& phone);

// Opens the client, then runs check, then calls op with params and prints: the commands that report a
// missing login before a bad value.
Status checkAfterLogin(Session& s, velora::PersonalOp op, const velora::ParamMap& params,
                       const std::function<Status()>& check);

}  // namespace lvc::app::contact
