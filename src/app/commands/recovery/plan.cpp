/*
 * Builds the recovery plan subcommand. It loads the named failure snapshot and asks a planner for
 * a plan for its event. It fills that plan in from the snapshot's context and replay, saves it,
 * and prints the context, the event id and the plan together.
 */
#include <nlohmann/json.hpp>

#include "app/commands/command_kit.hpp"
#include "app/commands/recovery/recovery_commands.hpp"
#include "app/commands/recovery/recovery_common.hpp"
#include "app/report/output_entry.hpp"
#include "recovery/planner.hpp"
#include "recovery/records_json.hpp"

namespace lvc::app::recovery {
namespace {

namespace rc = lvc::recovery;

Status runPlan(Session& s, const SnapshotOptions& o) {
  auto store = recoveryStore();
  auto snapshot = loadRecoverySnapshot(store, o);
  if (!snapshot) return snapshot.error();
  // The plan is built first, and hydration then edits it in place through the pointer, so the plan
  // that is saved and printed is the hydrated one.
  rc::RecoveryPlan plan = rc::Planner().planWithOptions(snapshot->eventId, true, snapshot->context);
  rc::hydratePlanForEvent(snapshot->eventId, &plan, snapshot->context, snapshot->replay);
  if (Err e = store.savePlan(snapshot->eventId, plan)) return wrapError("保存恢复计划失败", e);
  // Members in name order, as every printed map.
  output::Payload payload = {{"context", rc::toJson(snapshot->context)},
                             {"event_id", snapshot->eventId},
                             {"plan", rc::toJson(plan)}};
  return s.print(payload);
}

}  // namespace

std::unique_ptr<cli::Command> newRecoveryPlanCommand() {
  auto [cmd, o] = cli::commandWith<SnapshotOptions>("plan", "基于失败快照生成恢复计划");
  cmd->args = cli::noArgs();
  declareSnapshotFlags(*cmd, *o);
  runWith(*cmd, o, runPlan);
  return std::move(cmd);
}

}  // namespace lvc::app::recovery
