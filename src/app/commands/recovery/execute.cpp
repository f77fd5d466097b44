/*
 * Builds the recovery execute subcommand. It loads the failure snapshot chosen by --last or
 * --event-id and runs it through an executor built on a planner and the default probes. It saves
 * the resulting plan and bundle under the snapshot's event id, then prints the bundle as JSON.
 */
#include <nlohmann/json.hpp>

#include "app/commands/command_kit.hpp"
#include "app/commands/recovery/recovery_commands.hpp"
#include "app/commands/recovery/recovery_common.hpp"
#include "app/report/output_entry.hpp"
#include "recovery/executor.hpp"
#include "recovery/records_json.hpp"

namespace lvc::app::recovery {
namespace {

namespace rc = lvc::recovery;

Status runExecute(Session& s, const SnapshotOptions& o) {
  auto store = recoveryStore();
  auto snapshot = loadRecoverySnapshot(store, o);
  if (!snapshot) return snapshot.error();
  rc::Executor executor(std::make_shared<rc::Planner>(), nullptr, rc::defaultProbes());
  rc::RecoveryBundle bundle = executor.execute(*snapshot);
  // A failed save stops the command before anything is printed.
  if (Err e = store.saveAnalysis(snapshot->eventId, bundle.plan, bundle)) return wrapError("保存恢复分析失败", e);
  return s.print(rc::toJson(bundle));
}

}  // namespace

std::unique_ptr<cli::Command> newRecoveryExecuteCommand() {
  auto [cmd, o] = cli::commandWith<SnapshotOptions>("execute", "生成面向 Agent 的恢复分析包");
  cmd->args = cli::noArgs();
  declareSnapshotFlags(*cmd, *o);
  runWith(*cmd, o, runExecute);
  return std::move(cmd);
}

}  // namespace lvc::app::recovery
