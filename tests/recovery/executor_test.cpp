// The executor: the bundle for matched and unknown failures, the context audit and its problems.
#include <gtest/gtest.h>

#include "recovery/executor.hpp"
#include "recovery/records_json.hpp"

namespace lvc::recovery {
namespace {

using Strings = std::vector<std::string>;

// Default planner, no tool invoker and the default probe list. Tests that need no planner or
// custom probes build their own executor.
Executor defaultExecutor() { return Executor(std::make_shared<Planner>(), nullptr, defaultProbes()); }

// A replay for a read command. Its redacted command reappears in the agent task's reason and in
// the route payload.
const Replay kReplay{.operationKind = "read", .redactedCommand = "lvc file ls --mount-id 1"};

TEST(Executor, MatchedRuleNeedsNoProbe) {
  // A known error code matches a rule, so no probe runs and probeResults stays absent. The bundle
  // still asks the agent to finalize with one of three outcomes and carries one knowledge hit.
  LastError snapshot{.eventId = "e", .context = {.cliErrorCode = "AUTH_TOKEN_EXPIRED"}, .replay = kReplay};
  auto bundle = defaultExecutor().execute(snapshot);
  EXPECT_EQ(bundle.status, "needs_agent_action");
  EXPECT_EQ(bundle.plan.category, "auth");
  EXPECT_FALSE(bundle.plan.agentRoute.required);
  EXPECT_FALSE(bundle.probeResults.has_value());
  EXPECT_EQ(bundle.agentTask.why, "recovery category=auth; failed command=lvc file ls --mount-id 1");
  EXPECT_EQ(bundle.finalizeHint.command,
            "lvc recovery finalize --event-id e --outcome <recovered|failed|handoff> --execution-file <file.json> "
            "--format json");
  EXPECT_EQ(bundle.agentTask.finalizeRequirement, bundle.finalizeHint.command);
  EXPECT_EQ(items(bundle.finalizeHint.allowedOutcomes), (Strings{"recovered", "failed", "handoff"}));
  EXPECT_EQ(items(bundle.kbHits).size(), 1u);
  EXPECT_FALSE(toJson(bundle).contains("analysis_error"));
}

TEST(Executor, EmptyReplayFailsTheAnalysis) {
  // Without a replay the analysis fails, even though a rule would match.
  auto bundle = defaultExecutor().execute({.eventId = "e", .context = {.cliErrorCode = "AUTH_TOKEN_EXPIRED"}});
  EXPECT_EQ(bundle.status, "analysis_failed");
  EXPECT_EQ(bundle.analysisError, "replay data missing");
}

TEST(Executor, UnknownFailureIsAuditedForIdentifierCandidates) {
  // With no error code the plan is unknown and the audit probe runs. Of the args, only fileId is
  // reported as an identifier; name and big are not, though big holds a number.
  LastError snapshot{.eventId = "e",
                     .context = {.commandPath = Strings{"contact", "member"},
                                 .rawError = "odd failure",
                                 .argsSummary = {{"fileId", 42}, {"name", "a"}, {"big", 12345678901234.0}}},
                     .replay = kReplay};
  auto bundle = defaultExecutor().execute(snapshot);
  EXPECT_EQ(bundle.status, "needs_agent_action");
  ASSERT_EQ(items(bundle.probeResults).size(), 1u);
  const ProbeResult& audit = bundle.probeResults->front();
  EXPECT_EQ(audit.name, "unknown_context_audit");
  EXPECT_EQ(audit.status, "success");
  // Seven sources are checked, and the three present in this snapshot are listed as available.
  EXPECT_EQ(audit.summary, "audited 7 local recovery source(s); found 1 identifier candidate(s)");
  EXPECT_EQ(audit.output["candidate_identifiers"].dump(),
            R"([{"field":"fileId","source":"context.args_summary","value":"42"}])");
  EXPECT_EQ(audit.output["available_sources"],
            (Strings{"recovery_context.command_path", "recovery_context.args_summary", "replay.redacted_command"}));
  EXPECT_EQ(audit.output["decision_owner"], "agent");
  ASSERT_TRUE(bundle.plan.agentRoute.payload.has_value());
  EXPECT_EQ(items(bundle.plan.agentRoute.payload->probeResults).size(), 1u);
  EXPECT_EQ(bundle.plan.agentRoute.payload->replay.redactedCommand, kReplay.redactedCommand);
  // The last required reference follows the first element of the command path.
  EXPECT_EQ(items(bundle.agentTask.mustReadRefs).back(), "skills/references/products/contact.md");
  EXPECT_EQ(items(bundle.agentTask.mustReadRefs).size(), 4u);
  EXPECT_NE(bundle.agentTask.why.find("probe results=1"), std::string::npos);
}

TEST(Executor, IdentifierTextsAreWrittenInFull) {
  // Doubles are written out in full positional form, never with an exponent, so 1e21 becomes 22
  // digits. A whole double loses its fraction, and other values keep their usual text.
  EXPECT_EQ(identifierText(nlohmann::json(12345678901234.0)), "12345678901234");
  EXPECT_EQ(identifierText(nlohmann::json(1e21)), "1000000000000000000000");
  EXPECT_EQ(identifierText(nlohmann::json(0.5)), "0.5");
  EXPECT_EQ(identifierText(nlohmann::json(-7)), "-7");
  EXPECT_EQ(identifierText(nlohmann::json("x")), "x");
  EXPECT_EQ(identifierText(nlohmann::json(true)), "true");
  // The empty id is not reported, and the array is reported as its JSON text. Here the candidates
  // come out ordered by field name, ids before uuid.
  RecoveryContext c{.argsSummary = {{"uuid", 1e21}, {"id", ""}, {"ids", nlohmann::json::array({1, 2})}}};
  auto audit = probeUnknownContextAudit(nullptr, c, {}, RecoveryPlan{.category = "unknown"});
  ASSERT_TRUE(audit.has_value());
  EXPECT_EQ(audit->output["candidate_identifiers"].dump(),
            R"([{"field":"ids","source":"context.args_summary","value":"[1,2]"},)"
            R"({"field":"uuid","source":"context.args_summary","value":"1000000000000000000000"}])");
  // Only args_summary is present, so six of the seven sources are missing.
  EXPECT_EQ(audit->output["missing_sources"].size(), 6u);
}

TEST(Executor, FailingProbeAndMissingPlannerAreAnalysisFailures) {
  Probe failing = [](ToolInvoker*, const RecoveryContext&, const Replay&, const RecoveryPlan&) {
    return std::optional<ProbeResult>(ProbeResult{.name = "p", .status = "error", .error = "x"});
  };
  // The same failing probe run twice adds one probe p failed, after the missing replay, joined by
  // a semicolon.
  Executor withFailingProbe(std::make_shared<Planner>(), nullptr, {failing, failing});
  auto bundle = withFailingProbe.execute({.eventId = "e", .context = {.rawError = "odd"}});
  EXPECT_EQ(bundle.analysisError, "replay data missing; probe p failed");

  LastError snapshot{.eventId = "e", .context = {.rawError = "odd"}, .replay = kReplay};
  // Without a planner the bundle still keeps the event id and replay, but carries a default plan
  // and a finalize hint that is not required.
  auto unplanned = Executor(nullptr, nullptr, defaultProbes()).execute(snapshot);
  EXPECT_EQ(unplanned.status, "analysis_failed");
  EXPECT_EQ(unplanned.analysisError, "recovery executor unavailable");
  EXPECT_EQ(unplanned.eventId, "e");
  EXPECT_EQ(unplanned.replay.redactedCommand, kReplay.redactedCommand);
  EXPECT_EQ(toJson(unplanned.plan).dump(), toJson(RecoveryPlan{}).dump());
  EXPECT_EQ(toJson(unplanned.finalizeHint).dump(), R"({"required":false})");
}

}  // namespace
}  // namespace lvc::recovery
