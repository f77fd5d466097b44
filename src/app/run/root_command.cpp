/*
 * Assembles the lvc command tree and the hooks that run around every command. newRootCommand makes
 * one GlobalFlags record and one extension runner, binds the record to the root's persistent
 * flags, then adds the built-in commands, the public extension commands and any that the edition
 * hook registers. It then hides, deduplicates and annotates the finished tree. Before a command
 * runs, the pre-run hook records whether --timeout was given, sets logging, builds the Session
 * from flags and environment, stores it in the shared context and opens the output sink. After the
 * command, the post-run hook closes the file logger and the sink.
 */
#include <algorithm>
#include <map>
#include <set>

#include "app/commands/command_kit.hpp"
#include "app/diagnostics/logging_setup.hpp"
#include "app/report/error_output.hpp"
#include "app/report/output_sink.hpp"
#include "app/run/build_info.hpp"
#include "app/run/execute.hpp"
#include "app/run/root_command.hpp"
#include "app/settings/config_dir.hpp"
#include "app/settings/identity_headers.hpp"
#include "cmdtree/merge.hpp"
#include "edition/edition.hpp"
#include "extension/runner.hpp"
#include "logging/logger.hpp"
#include "output/output.hpp"
#include "text/text.hpp"

namespace lvc::app {
namespace {

// The fourteen top-level commands and the hidden manual-page writer, in the order they are added.
std::vector<std::unique_ptr<cli::Command>> topLevelCommands(cli::Command& root) {
  std::vector<std::unique_ptr<cli::Command>> cmds;
  cmds.push_back(buildAuthCommand());
  cmds.push_back(newCacheCommand());
  cmds.push_back(newConfigCommand());
  cmds.push_back(newDoctorCommand());
  cmds.push_back(newFileCommand());
  cmds.push_back(newAccountCommand());
  cmds.push_back(newFavoriteCommand());
  cmds.push_back(newContactCommand());
  cmds.push_back(newLibraryCommand());
  cmds.push_back(newEntCommand());
  cmds.push_back(newCompletionCommand(root));
  cmds.push_back(newManCommand());
  cmds.push_back(newRecoveryCommand());
  cmds.push_back(newUpgradeCommand());
  cmds.push_back(newVersionCommand());
  return cmds;
}

// The order matters here. Logging is set first. The printer decision is made on the session's
// printer before the output sink is configured. The session is stored in the context before the
// edition's pre-run hook runs, so anything that reads kSessionContextKey during that hook finds
// it. A null Status means success.
Status rootPersistentPreRun(cli::Command& cmd, const cli::Args& args, const GlobalFlags& flags) {
  configureLogLevel(&flags);
  auto ctx = cmd.context();
  // The context owns the session: a weak reference keeps the two from keeping each other alive.
  auto cancelled = [weak = std::weak_ptr<cli::Context>(ctx)] {
    auto alive = weak.lock();
    // Once the context is gone the probe answers "not cancelled" instead of touching a destroyed
    // object.
    return alive != nullptr && alive->cancelled();
  };
  auto session = std::make_shared<Session>(settingsFromEnvironment(flags), std::move(cancelled), cmd.out(), cmd.err());
  decidePrinting(cmd, session->printer());
  ctx->values[kSessionContextKey] = session;
  LVC_TRY(configureOutputSink(cmd, *session));
  const auto& ed = edition::get();
  if (ed.PreRunHook) return ed.PreRunHook(cmd, args);
  return nullptr;
}

// The file logger is closed whatever happens, and the status from closing the sink becomes the
// post-run result.
Status rootPersistentPostRun(cli::Command& cmd, const cli::Args&) {
  closeFileLogger();
  return closeOutputSink(cmd);
}

}  // namespace

// Walks parent links up to the root, so the same global flags are found from a command at any
// depth.
const cli::FlagSet& globalFlagSet(const cli::Command& cmd) {
  const cli::Command* root = &cmd;
  while (root->parent() != nullptr) root = root->parent();
  return root->persistentFlags();
}

// A command's own text flag named "format" decides the format ahead of the global one (a value that is
// no format gives the default); a command's own --json switch asks for compact JSON.
void decidePrinting(const cli::Command& cmd, output::Printer& printer) {
  const cli::Flag* globalFormat = globalFlagSet(cmd).lookup("format");
  const cli::Flag* format = cmd.lookupFlag("format");
  // The comparison stops the root's --format, if lookupFlag reaches it, from counting as a
  // command's own flag. A command's own flag of another kind is ignored as well.
  if (format != nullptr && format != globalFormat && format->kind() == cli::FlagKind::String) {
    printer.format = output::normalizeFormat(format->stringValue(), "json");
  } else {
    // Otherwise the printer keeps the format the Session copied from --format, normalised with
    // json as the default.
    printer.format = output::normalizeFormat(printer.format, "json");
  }
  const cli::Flag* json = cmd.lookupFlag("json");
  // Compact JSON needs the command's own flag named json to be a switch that is set. A text flag
  // with that name never turns it on.
  printer.compactJSON = json != nullptr && json->kind() == cli::FlagKind::Bool && json->boolValue();
}

std::unique_ptr<cli::Command> newPlaceholderParent(const std::string& use, const std::string& shortHelp) {
  auto cmd = std::make_unique<cli::Command>(use, shortHelp);
  cmd->args = cli::noArgs();
  // Asking for the group itself prints its help and counts as success.
  cmd->run = [](cli::Command& self, const cli::Args&) -> Status {
    self.printHelp();
    return nullptr;
  };
  return cmd;
}

// Each flag writes into a field of f, so f must outlive parsing. Hidden flags still parse; they
// are only left out of help.
void bindPersistentFlags(cli::Command& root, GlobalFlags& f) {
  auto& p = root.persistentFlags();
  p.boolean("debug", false, "显示调试日志", &f.Debug);
  p.boolean("dry-run", false, "预览操作内容，不实际执行", &f.DryRun).hide();
  p.string("fields", "", "筛选输出字段 (逗号分隔, 如: name,id,status)", &f.Fields);
  // Read leniently: case and spaces do not count, and an unknown format prints JSON.
  p.string("format", "json", "输出格式: json|table|raw", &f.Format).shortForm("f").offered(output::formatNames());
  p.string("jq", "", "jq 表达式过滤输出 (如: '.items[] | .name')", &f.JQ).hide();
  p.boolean("mock", false, "使用 Mock 数据 (开发调试用)", &f.Mock).hide();
  p.string("output", "", "Write command output to a file", &f.Output).shortForm("o").hide();
  // The default of 30 fills Timeout, but service calls are limited only when TimeoutGiven is set,
  // that is, when the pre-run hook sees the flag changed.
  p.integer("timeout", 30, "HTTP 请求超时时间 (秒)", &f.Timeout);
  p.string("bearer-token", "", "Bearer Token 认证 (可使用环境变量 VELORA_BEARER_TOKEN)", &f.Token);
  p.boolean("verbose", false, "显示详细日志", &f.Verbose).shortForm("v").hide();
  p.boolean("yes", false, "跳过确认提示 (AI Agent 模式)", &f.Yes).shortForm("y");
}

std::vector<cli::Command*> visibleRootCommands(const cli::Command& root) {
  std::vector<cli::Command*> visible;
  for (auto* child : root.commands()) {
    if (!child->hidden) visible.push_back(child);
  }
  return visible;
}

void renderRootHelp(cli::Command& root) {
  std::string name = root.name();
  std::string text = "Usage:\n  " + name + " <command> [flags]\n\n";
  auto visible = visibleRootCommands(root);
  if (!visible.empty()) {
    size_t width = 0;
    // The widest visible name sets the column. For example, with "auth" (4) and "config" (6) the
    // width is 6, so "auth" is padded with 4 spaces and "config" with 2, and both descriptions
    // start at the same column.
    for (auto* c : visible) width = std::max(width, c->name().size());
    text += "Commands:\n\n";
    for (auto* c : visible) {
      // Trimming stops a short help that ends in a newline or spaces from breaking the one-line
      // layout.
      const std::string shortHelp(text::trim(c->shortHelp, " \t\r\n"));
      text += "  " + c->name() + std::string(width - c->name().size() + 2, ' ') + shortHelp + "\n";
    }
    text += "\n";
  }
  text += "Use \"" + name + " <command> --help\" for more information about a command.\n";
  (void)root.out().write(text);
}

void appendRequiredMarker(cli::Flag& flag) {
  // Only required flags that appear in help get the marker. An existing half-width or full-width
  // marker is left alone, so a flag reached more than once during the recursive walk ends up with
  // one marker.
  if (!flag.isRequired() || flag.hidden()) return;
  const std::string& usage = flag.usage();
  if (usage.find("(必需)") != std::string::npos || usage.find("（必需）") != std::string::npos) return;
  flag.setUsage(usage + " (必需)");
}

void annotateRequiredFlagUsages(cli::Command& cmd) {
  // Recurses depth-first, so every flag of every command in the tree is annotated.
  for (auto* flag : cmd.completeFlags()) appendRequiredMarker(*flag);
  for (auto* child : cmd.commands()) annotateRequiredFlagUsages(*child);
}

void hideNonDirectRuntimeCommands(cli::Command& root) {
  const auto& ed = edition::get();
  // Commands stay visible if they are direct-runtime products (the edition's list when it has one)
  // or appear in the fixed list of built-in names. This only ever hides commands and never unhides
  // one.
  auto ids = ed.DirectRuntimeProductsHook ? ed.DirectRuntimeProductsHook() : extension::directRuntimeProductIDs();
  std::set<std::string> visible(ids.begin(), ids.end());
  for (const char* name : {"auth", "cache", "config", "doctor", "completion", "version", "help", "recovery", "file",
                           "ent", "account", "contact", "favorite", "library"}) {
    visible.insert(name);
  }
  for (auto* child : root.commands()) {
    if (!child->hidden && !visible.contains(child->name())) child->hidden = true;
  }
}

void deduplicateCommands(cli::Command& root) {
  std::map<std::string, cli::Command*> lastSeen;
  std::vector<cli::Command*> doomed;
  for (auto* child : root.commands()) {
    // Of children with the same name, the last in commands() order survives. For example, a
    // built-in "file" followed by a hook-registered "file" leaves only the hook's command.
    auto [it, fresh] = lastSeen.try_emplace(child->name(), child);
    if (!fresh) {
      doomed.push_back(it->second);
      it->second = child;
    }
  }
  // Removal waits until the loop ends, so the walk over commands() is not changed while it runs.
  for (auto* c : doomed) root.removeCommand(c);
}

std::unique_ptr<cli::Command> newRootCommand(std::shared_ptr<cli::Context> ctx) {
  if (!ctx) ctx = std::make_shared<cli::Context>();
  auto flags = std::make_shared<GlobalFlags>();
  // Shared ownership lets both the edition's tool caller and the context hold the runner.
  auto runner = std::shared_ptr<extension::Runner>(extension::newCommandRunner(flags->Timeout, resolveIdentityHeaders(defaultConfigDir())));

  auto root = std::make_unique<cli::Command>("lvc", "lvc CLI");
  root->args = cli::noArgs();
  root->version = version();
  root->run = [](cli::Command& self, const cli::Args&) -> Status {
    self.printHelp();
    return nullptr;
  };
  root->persistentPreRun = [flags](cli::Command& cmd, const cli::Args& args) {
    // This is read at pre-run, after parsing, because only then does changed() show whether
    // --timeout was typed.
    flags->TimeoutGiven = globalFlagSet(cmd).lookup("timeout")->changed();
    return rootPersistentPreRun(cmd, args, *flags);
  };
  root->persistentPostRun = rootPersistentPostRun;
  bindPersistentFlags(*root, *flags);

  for (auto& cmd : topLevelCommands(*root)) root->addCommand(std::move(cmd));
  for (auto& cmd : extension::newPublicCommands(*runner)) root->addCommand(std::move(cmd));

  const auto& ed = edition::get();
  if (ed.RegisterCommandsHook) {
    // The edition hook reaches tools through the runner's fallback. It also gets a raw pointer to
    // the flags record, which the pre-run lambda keeps alive.
    edition::ToolCaller caller = [runner](const std::string& tool, const std::string& args) -> Result<std::string> {
      return runner->fallback(tool, args);
    };
    ed.RegisterCommandsHook(*root, caller, flags.get());
    // Deduplication runs only here, because only the edition hook can add a second command with an
    // existing name.
    deduplicateCommands(*root);
  }

  // Hiding, the help renderer and the required markers come after every command is added, so
  // commands from extensions and the edition are covered too.
  hideNonDirectRuntimeCommands(*root);
  root->helpFunc = renderRootHelp;
  annotateRequiredFlagUsages(*root);
  root->flagErrorFunc = flagErrorWithSuggestions;
  // The public extension commands hold the runner by reference: the tree's context keeps it alive (the
  // flags record lives in the root's hook).
  ctx->values["runner"] = runner;
  root->setContext(std::move(ctx));
  return root;
}

std::string version() {
  std::string time = buildTime;
  std::string commit = buildCommit;
  // The bare version is used only when both commit and time are "unknown". With commit "abc123"
  // and time "unknown" the result is "<version> (abc123, unknown)".
  if (time == "unknown" && commit == "unknown") return buildVersion;
  return std::string(buildVersion) + " (" + commit + ", " + time + ")";
}

}  // namespace lvc::app
