/*
 * Shared plumbing for the commands. Finds the run's Session stored in the command context, opens
 * the signed-in personal client, prints results and asks yes/no questions. Every helper goes
 * through sessionOf, which throws when the root's hook stored no session, so they can only be used
 * from a command's run function. confirmBeforeRunning swaps a command's run for a wrapper. The
 * wrapper uses personMustAnswer and the optional destroys test to decide whether to ask through
 * askToGoOn before calling the original run.
 */
#include "app/commands/command_kit.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include <stdexcept>

#include "app/run/command_line.hpp"
#include "app/run/root_command.hpp"
#include "errors/canceled.hpp"
#include "errors/error.hpp"
#include "terminal/terminal.hpp"

namespace lvc::app {

Session& sessionOf(const cli::Command& cmd) {
  auto ctx = cmd.context();
  auto found = ctx->values.find(kSessionContextKey);
  if (found == ctx->values.end()) throw std::logic_error("run session missing: the root's hook did not run");
  // The stored value must be a shared_ptr<Session>; any_cast to a reference throws bad_any_cast
  // for any other type.
  return *std::any_cast<const std::shared_ptr<Session>&>(found->second);
}

Result<Personal> openPersonal(Session& s) {
  auto client = s.userClient();
  // The client is opened before the secret, so a client error is the one reported when both would
  // fail.
  if (!client) return fail(client.error());
  auto secret = s.userSecret();
  if (!secret) return fail(secret.error());
  return Personal{std::move(*client), std::move(*secret)};
}

Status printResult(Session& s, const Result<nlohmann::ordered_json>& result) {
  // A failed result becomes the status and nothing is printed.
  if (!result) return result.error();
  if (result->is_null()) return s.print({{"result", "success"}});
  return s.print(*result);
}

Status callPersonalAndPrint(Session& s, velora::PersonalOp op, const velora::ParamMap& params) {
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  return printResult(s, velora::callPersonal(personal->client, op, params, params, personal->secret));
}

Status requireText(const std::string& value, const std::string& message) {
  return value.empty() ? errors::newValidation(message) : nullptr;
}

Result<bool> askToGoOn(const cli::Command& cmd, const std::string& question, AskOn where) {
  const Session& s = sessionOf(cmd);
  io::Writer& said = where == AskOn::terminal ? cmd.err() : cmd.out();
  const std::string shown = question + " [y/N] ";
  if (where == AskOn::output) (void)said.write(shown);
  // With AskOn::output the prompt was already written to the output, so terminal::ask gets an
  // empty prompt; with AskOn::terminal it shows the prompt itself.
  const auto answer = terminal::ask(where == AskOn::terminal ? shown : "", false, s.cancelProbe());
  // Cancellation is checked before the answer, so a cancelled run fails even if "y" was typed.
  if (s.cancelled()) return fail(canceledError());
  // A failed read counts as any other answer but yes.
  if (answer && (*answer == "y" || *answer == "Y")) return true;
  (void)said.write("已取消\n");
  return false;
}

std::unique_ptr<cli::Command> newCommandGroup(const char* use, const char* shortHelp, const char* longHelp) {
  auto cmd = newPlaceholderParent(use, shortHelp);
  cmd->longHelp = longHelp;
  // The group gets no run function of its own.
  cmd->run = nullptr;
  return cmd;
}

namespace {

// The command's own and its groups' flags given on the command line (the global ones say nothing about
// what is destroyed): what the question names.
std::string givenFlags(const cli::Command& cmd) {
  const cli::Command* root = &cmd;
  while (root->parent() != nullptr) root = root->parent();
  const auto global = root->persistentFlags().all();
  std::string text;
  // Own flags come before inherited ones, and only changed ones count: a given --group-id 3 adds "
  // --group-id 3".
  for (const auto& flags : {cmd.ownFlags(), cmd.inheritedFlags()}) {
    for (const cli::Flag* flag : flags) {
      const bool isGlobal = std::find(global.begin(), global.end(), flag) != global.end();
      if (!flag->changed() || isGlobal) continue;
      // Secrets are masked as every recorded command line masks them.
      text += " --" + flag->name() + " " + (isSecretFlag(*flag) ? std::string("***") : flag->valueText());
    }
  }
  return text;
}

// Only a person can answer: standard input is a terminal (wherever standard error goes), and neither
// --yes nor --dry-run said the answer already.
bool personMustAnswer(const cli::Command& cmd) {
  const Session& s = sessionOf(cmd);
  return s.terminal().stdinIsTerminal && !s.flags().Yes && !s.flags().DryRun;
}

}  // namespace

std::unique_ptr<cli::Command> confirmBeforeRunning(std::unique_ptr<cli::Command> cmd,
                                                   std::function<bool(const cli::Command&)> destroys) {
  // The lambda moves out the original run before the assignment replaces it; inner keeps it.
  cmd->run = [inner = std::move(cmd->run), destroys = std::move(destroys)](cli::Command& self, const cli::Args& args) {
    // Without destroys every run is a candidate; a run it calls harmless, or one nobody can
    // answer, runs straight away.
    if ((destroys && !destroys(self)) || !personMustAnswer(self)) return inner(self, args);
    // For example "删除部门: --ent-id 7 --group-id 3", then the warning on the next line and " [y/N]
    // ".
    auto go = askToGoOn(self, self.shortHelp + ":" + givenFlags(self) + "\n此操作不可恢复，确定继续?", AskOn::terminal);
    if (!go) return go.error();
    // Declining returns success, so the run ends without an error.
    return *go ? inner(self, args) : Status(nullptr);
  };
  return cmd;
}

}  // namespace lvc::app
