#pragma once
// What every service command is built from: an options record its flags are bound to, a run function
// over that record, the signed-in personal client, and the printing of results.
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "app/session/session.hpp"
#include "cli/command.hpp"
#include "cmdkit/param_flags.hpp"
#include "errors/err.hpp"
#include "velora/api/clients.hpp"
#include "velora/api/personal_operations.hpp"
#include "velora/transport/params.hpp"

namespace lvc::app {

// The part of an options record that holds the flags travelling as service parameters.
struct ServiceOptions {
  cmdkit::ParamFlags send;
};

// A service command with its options record (derived from ServiceOptions): no positional arguments,
// parameter flags declared on the command itself.
template <class Options>
cli::CommandWith<Options> newServiceCommand(const char* use, const char* shortHelp) {
  auto made = cli::commandWith<Options>(use, shortHelp);
  made.cmd->args = cli::noArgs();
  made.options->send.on(*made.cmd);
  return made;
}

inline constexpr const char* kSessionContextKey = "session";

// The run's session, made by the root's hook before any run function.
Session& sessionOf(const cli::Command& cmd);

// Sets the run function: run(session, options).
template <class Options, class Run>
void runWith(cli::Command& cmd, const std::shared_ptr<Options>& options, Run run) {
  cmd.run = [options, run](cli::Command& self, const cli::Args&) -> Status { return run(sessionOf(self), *options); };
}

// The library a file command works in (personal or with the library's own credentials): its group's
// persistent --mount-id, bound once.
struct Library {
  int mountId = 0;
};
using LibraryRef = std::shared_ptr<const Library>;

// The user client and the secret that signs its calls.
struct Personal {
  velora::UserClient client;
  std::string secret;
};
Result<Personal> openPersonal(Session& s);

// Prints a result; an operation that returns nothing prints {"result": "success"}.
Status printResult(Session& s, const Result<nlohmann::ordered_json>& result);

// Opens the user client, calls op with params (sent as they are: the parameter flags already left out
// what does not travel) and prints the result.
Status callPersonalAndPrint(Session& s, velora::PersonalOp op, const velora::ParamMap& params);
// The run of a command that only passes its parameter flags on to op.
inline auto passOnPersonal(velora::PersonalOp op) {
  return [op](Session& s, const ServiceOptions& o) { return callPersonalAndPrint(s, op, o.send.values()); };
}

// A validation error with message when value is empty.
Status requireText(const std::string& value, const std::string& message);

// Where a yes/no question shows, and "已取消" after any answer but yes: the terminal (standard error, or
// the controlling terminal when standard error goes elsewhere), or the command's output for commands
// whose whole talk with a person is on standard output.
enum class AskOn { terminal, output };

// The program's one yes/no question: shows "<question> [y/N] " and reads one line from standard input;
// true only for exactly "y" or "Y", else prints "已取消" and gives false. A signal that cancels the run
// while it waits ends it as it ends any other step: "context canceled".
Result<bool> askToGoOn(const cli::Command& cmd, const std::string& question, AskOn where);

// Makes cmd, which destroys data, ask first when a person can answer (standard input is a terminal): its
// short help and the flags given (secrets masked), then "[y/N]"; any answer but "y" prints "已取消" and
// does nothing. --yes, --dry-run and runs without a terminal (scripts, agents) are never asked. With
// destroys, only the runs it says destroy are asked. Returns cmd.
std::unique_ptr<cli::Command> confirmBeforeRunning(std::unique_ptr<cli::Command> cmd,
                                                   std::function<bool(const cli::Command&)> destroys = nullptr);

// A group of commands: its help when run alone.
std::unique_ptr<cli::Command> newCommandGroup(const char* use, const char* shortHelp, const char* longHelp);

}  // namespace lvc::app
