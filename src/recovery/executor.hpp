#pragma once
// Turns a failure snapshot into the recovery bundle an agent works from: the plan, the probes' findings,
// the agent's task and how to report back. It never repeats the failed command and changes nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "errors/err.hpp"
#include "recovery/planner.hpp"
#include "recovery/records.hpp"

namespace lvc::recovery {

inline constexpr const char* kBundleNeedsAgent = "needs_agent_action";
inline constexpr const char* kBundleAnalysisFailed = "analysis_failed";

// For probes that call a tool.
class ToolInvoker {
 public:
  virtual ~ToolInvoker() = default;
  virtual Result<ToolCallResult> callToolDirect(const std::string& serverId, const std::string& toolName,
                                                const ValueMap& arguments) = 0;
};

// A probe looks closer at a failure; none means it does not apply.
using Probe = std::function<std::optional<ProbeResult>(ToolInvoker* invoker, const RecoveryContext& context,
                                                       const Replay& replay, const RecoveryPlan& plan)>;

std::optional<ProbeResult> probeUnknownContextAudit(ToolInvoker* invoker, const RecoveryContext& context,
                                                    const Replay& replay, const RecoveryPlan& plan);
std::vector<Probe> defaultProbes();

class Executor {
 public:
  Executor(std::shared_ptr<Planner> planner, std::shared_ptr<ToolInvoker> invoker, std::vector<Probe> probes)
      : planner_(std::move(planner)), invoker_(std::move(invoker)), probes_(std::move(probes)) {}
  // Never fails: problems end up in the bundle's status and analysis error.
  RecoveryBundle execute(const LastError& snapshot) const;
  NullableList<ProbeResult> runProbes(const RecoveryContext& context, const Replay& replay,
                                      const RecoveryPlan& plan) const;

 private:
  std::shared_ptr<Planner> planner_;
  std::shared_ptr<ToolInvoker> invoker_;
  std::vector<Probe> probes_;
};

AgentTask buildAgentTask(const std::string& eventId, const std::vector<ProbeResult>& probeResults,
                         const RecoveryContext& context, const Replay& replay, const RecoveryPlan& plan);
FinalizeHint buildFinalizeHint(const std::string& eventId);
// The text of a value as an identifier: texts as they are, numbers in full (never in exponent form),
// anything else as compact JSON.
std::string identifierText(const nlohmann::json& value);

}  // namespace lvc::recovery
