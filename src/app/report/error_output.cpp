/*
 * Decides how a failed run is reported. printExecutionError first looks along the cause chain for
 * raw standard-error text and prints it verbatim. Otherwise it prints the JSON envelope on
 * standard output when the command or the root asks for JSON, and human text on standard error
 * otherwise. classifyParserUsageError turns recognised parser messages into validation errors.
 * flagErrorWithSuggestions adds a hint for a mistyped --json.
 */
#include <map>

#include "app/report/error_output.hpp"
#include "app/report/error_print.hpp"
#include "errors/error.hpp"
#include "text/text.hpp"

namespace lvc::app {
namespace {

bool flagSetRequestsJSON(const std::vector<cli::Flag*>& flags) {
  for (auto* f : flags) {
    // A "format" flag counts by its value, even an unchanged default, with case and surrounding
    // whitespace ignored, so " JSON " qualifies.
    if (f->name() == "format" && text::lower(text::trim(f->valueText())) == "json") return true;
    if (f->name() == "json" && f->changed()) {
      // A "json" flag counts only once changed, and a Bool one only when it reads true.
      if (f->kind() != cli::FlagKind::Bool || f->boolValue()) return true;
    }
  }
  return false;
}

}  // namespace

bool isUnknownCommandError(const Err& err) {
  return err && err->text().find("unknown command") != std::string::npos;
}

Err classifyParserUsageError(const Err& err) {
  if (!err) return err;
  // Only errors with exit code 5 and no errors::Error in the chain are reclassified; a structured
  // error keeps its category.
  if (errors::exitCode(err) != 5 || findError<errors::Error>(err) != nullptr) return err;
  static const char* const kUsagePhrases[] = {
      "required flag(s)", "unknown command", "unknown flag:", "unknown shorthand flag:", "invalid argument",
      "accepts at most", "accepts between", "arg(s), received", "flag needs an argument", "flags in the group"};
  std::string text = err->text();
  for (const char* phrase : kUsagePhrases) {
    // The first matching phrase decides; the text stays the same and only the error kind changes.
    if (text.find(phrase) != std::string::npos) return errors::newValidation(text);
  }
  return err;
}

Err flagErrorWithSuggestions(cli::Command&, Err err) {
  static const std::map<std::string, std::string> kSuggestions = {
      {"--json", "提示: 请使用 --format json 或 -f json 来输出 JSON 格式"}};
  if (!err) return err;
  std::string text = err->text();
  for (const auto& [flag, hint] : kSuggestions) {
    // The hint goes on its own line after the parser's message.
    if (text.find("unknown flag: " + flag) != std::string::npos) return wrapWithText(text + "\n" + hint, err);
  }
  return err;
}

bool commandRequestsJSONErrors(const cli::Command* cmd) {
  if (cmd == nullptr) return false;
  // The same flag test is applied to three sets: the command's complete flags, its inherited flags
  // and its persistent flags.
  return flagSetRequestsJSON(cmd->completeFlags()) || flagSetRequestsJSON(cmd->inheritedFlags()) ||
         flagSetRequestsJSON(cmd->persistentFlags().sorted());
}

bool wantsJSONErrors(const cli::Command* cmd) {
  if (cmd == nullptr) return false;
  if (commandRequestsJSONErrors(cmd)) return true;
  const cli::Command* root = cmd;
  while (root->parent() != nullptr) root = root->parent();
  // root != cmd skips asking the same command twice when the error came from the root itself.
  return root != cmd && commandRequestsJSONErrors(root);
}

// Error printing must not fail itself: a tree without the global switches prints at the plain level.
int resolveVerbosity(const cli::Command* cmd) {
  auto isSet = [cmd](const char* name) {
    const cli::Flag* flag = cmd->lookupFlag(name);
    return flag != nullptr && flag->kind() == cli::FlagKind::Bool && flag->boolValue();
  };
  // The null check has to come before isSet is first called, because the lambda dereferences cmd.
  if (cmd == nullptr) return 0;
  // --debug outranks --verbose: with both set the level is 2.
  if (isSet("debug")) return 2;
  if (isSet("verbose")) return 1;
  return 0;
}

void printExecutionError(cli::Command* cmd, io::Writer& out, io::Writer& errOut, const Err& err) {
  // Walks from the outermost error inward; the first raw text found is printed alone, with no
  // envelope and no human lines.
  for (const ErrorNode* n = err.get(); n != nullptr; n = n->cause().get()) {
    if (auto raw = n->rawStderr()) {
      (void)errOut.write(*raw + "\n");
      return;
    }
  }
  // JSON goes to out, standard output, so that callers reading output find it; human text goes to
  // errOut.
  if (wantsJSONErrors(cmd)) {
    (void)printJSON(out, err);
  } else {
    (void)printHumanAt(errOut, err, resolveVerbosity(cmd));
  }
}

}  // namespace lvc::app
