/*
 * Builds the recovery finalize subcommand, which records the outcome an agent reports for a
 * failure event. The flags are checked first. Then an optional execution file is read, capped at
 * 16 MiB, and decoded. The outcome goes to the recovery store only after both steps succeed. The
 * printed payload confirms the event, the outcome and whether execution details were recorded.
 */
#include <nlohmann/json.hpp>

#include "app/commands/command_kit.hpp"
#include "app/commands/recovery/recovery_commands.hpp"
#include "app/commands/recovery/recovery_common.hpp"
#include "app/report/output_entry.hpp"
#include "errors/error.hpp"
#include "platform/secure_files.hpp"
#include "recovery/execution_file.hpp"
#include "text/text.hpp"

namespace lvc::app::recovery {
namespace {

namespace rc = lvc::recovery;

// An execution file is a small JSON document written by the agent.
constexpr std::size_t kMaxExecutionFileSize = 16 << 20;

struct FinalizeOptions {
  std::string eventId;
  std::string outcome;
  std::string executionFile;
};

Status checkFinalizeFlags(const FinalizeOptions& o) {
  if (text::isBlank(o.eventId)) return errors::newValidation("必须提供 --event-id");
  if (text::isBlank(o.outcome)) return errors::newValidation("必须提供 --outcome");
  // The outcome must match one of the three words exactly: case and surrounding spaces are not
  // normalised, so " recovered" is rejected.
  if (o.outcome != "recovered" && o.outcome != "failed" && o.outcome != "handoff") {
    return errors::newValidation("--outcome 仅支持 recovered|failed|handoff");
  }
  return nullptr;
}

Result<rc::RecoveryExecution> loadRecoveryExecution(const std::string& path) {
  // 16 << 20 is 16 MiB, so a larger file fails here and is never decoded.
  auto content = platform::readFileLimited(path, kMaxExecutionFileSize);
  if (!content) return fail(wrapError("读取恢复执行详情失败", content.error()));
  return rc::decodeRecoveryExecution(*content);
}

Status runFinalize(Session& s, const FinalizeOptions& o) {
  LVC_TRY(checkFinalizeFlags(o));
  std::optional<rc::RecoveryExecution> execution;
  // A blank --execution-file leaves execution empty, and the store receives std::nullopt.
  if (!text::isBlank(o.executionFile)) {
    auto loaded = loadRecoveryExecution(o.executionFile);
    if (!loaded) return loaded.error();
    execution = std::move(*loaded);
  }
  if (Err e = recoveryStore().finalize(o.eventId, o.outcome, execution)) return wrapError("回写恢复结果失败", e);
  // Members in name order, as every printed map.
  output::Payload payload = {{"event_id", o.eventId}};
  // execution_recorded appears only when a file was given; otherwise it is absent rather than
  // false.
  if (execution) payload["execution_recorded"] = true;
  payload["outcome"] = o.outcome;
  payload["success"] = true;
  return s.print(payload);
}

}  // namespace

std::unique_ptr<cli::Command> newRecoveryFinalizeCommand() {
  auto [cmd, o] = cli::commandWith<FinalizeOptions>("finalize", "回写恢复闭环结果");
  cmd->args = cli::noArgs();
  auto& f = cmd->localFlags();
  f.string("event-id", "", "恢复事件 ID", &o->eventId);
  f.string("outcome", "", "恢复结果: recovered|failed|handoff", &o->outcome);
  f.string("execution-file", "", "Agent 执行详情 JSON 文件", &o->executionFile);
  runWith(*cmd, o, runFinalize);
  return std::move(cmd);
}

}  // namespace lvc::app::recovery
