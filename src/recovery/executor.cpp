/*
 * Turns a captured failure into a RecoveryBundle for an agent: execute asks the planner for a
 * plan, hydrates it for the event, copies its search results and actions, runs every probe, and
 * attaches a task description and a finalize command built from the same event id. The default
 * probe audits which local sources carry data and lists identifier-like arguments. Missing replay
 * data, a failed doc search or a probe reporting error turn the status into analysis failed while
 * keeping everything gathered.
 */
#include "recovery/executor.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "text/text.hpp"

namespace lvc::recovery {
namespace {

// These lists and the goal are copied unchanged into every agent task.
const std::vector<std::string> kAllowedActions = {
    "读取完整 recovery bundle、recovery-guide 和对应产品参考文档",
    "基于 doc_actions、kb_hits、probe_results 与 replay/context 整体判断下一步",
    "仅在修复依据明确时重新发起新的 lvc 命令"};
const std::vector<std::string> kForbiddenActions = {"编造 ID、UUID、token、URL 或其他业务参数",
                                                    "绕过 lvc 直接调用 HTTP API、curl 或浏览器",
                                                    "未确认前把失败命令替换成另一套业务流程"};
const std::vector<std::string> kStopConditions = {"新的 lvc 命令已经成功并可回写 recovered",
                                                  "没有 grounded 修复依据，只能回写 handoff",
                                                  "继续尝试会要求猜测或扩大副作用边界"};
const std::vector<std::string> kReferences = {"skills/references/recovery-guide.md",
                                              "skills/references/error-codes.md",
                                              "skills/references/global-reference.md"};
constexpr const char* kGoal =
    "阅读完整 RecoveryBundle，并基于 lvc skill 对 unknown 恢复场景做整体分析后再决定是否发起 grounded 的下一次 lvc 尝试";

// Only these two first command words have a product reference; any other adds none.
std::string productReferenceFor(const std::string& word) {
  if (word == "contact") return "skills/references/products/contact.md";
  if (word == "devdoc") return "skills/references/products/simple.md";
  return "";
}

// For example {"a", "b"} with "; " gives "a; b"; an empty list gives the empty text.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? std::string(separator) : "") + parts[i];
  return out;
}

// A missing status counts like a skipped search: no search was made.
bool searchWasMade(const DocSearch& search) { return !search.status.empty() && search.status != kSearchSkipped; }

// Non-object values, such as null or arrays, count as having no entries.
bool hasEntries(const ValueMap& map) { return map.is_object() && !map.empty(); }

// The identifier candidates among one map's entries: keys that, lower-cased, contain "id".
void addCandidates(const ValueMap& map, const char* label, nlohmann::json& candidates) {
  if (!map.is_object()) return;
  for (const auto& [key, value] : map.items()) {
    std::string textValue(text::trim(identifierText(value)));
    // Keys match case-insensitively by substring, so "userId" and also "width" qualify; values
    // blank after trimming are skipped.
    if (textValue.empty() || text::lower(key).find("id") == std::string::npos) continue;
    candidates.push_back({{"source", label}, {"field", key}, {"value", textValue}});
  }
}

std::string numberText(double value) {
  // Non-finite values are left to fmt, giving text such as inf or nan.
  if (!std::isfinite(value)) return fmt::format("{}", value);
  char buffer[512];
  // Fixed notation keeps large numbers out of exponent form, e.g. 1e20 becomes
  // 100000000000000000000; a failed conversion falls back to fmt.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return ec == std::errc{} ? std::string(buffer, end) : fmt::format("{}", value);
}

}  // namespace

// Strings come back unquoted and null as empty; objects, arrays and booleans become compact JSON
// with invalid UTF-8 replaced.
std::string identifierText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) return numberText(value.get<double>());
  if (value.is_null()) return "";
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<ProbeResult> probeUnknownContextAudit(ToolInvoker*, const RecoveryContext& c, const Replay& replay,
                                                    const RecoveryPlan& plan) {
  std::string owner = normalizeDecisionOwner(plan.decisionOwner, plan.category);
  // Returning nullopt makes runProbes skip this probe, so the audit appears only for agent-owned
  // plans.
  if (owner != kOwnerAgent) return std::nullopt;
  const std::vector<std::pair<std::string, bool>> sources = {
      {"recovery_context.command_path", !items(c.commandPath).empty()},
      {"recovery_context.args_summary", hasEntries(c.argsSummary)},
      {"replay.tool_args", hasEntries(replay.toolArgs)},
      {"replay.redacted_command", !text::isBlank(replay.redactedCommand)},
      {"plan.doc_search", searchWasMade(plan.docSearch)},
      {"plan.kb_hits", !items(plan.kbHits).empty()},
      {"plan.doc_actions", !items(plan.docActions).empty()},
  };
  nlohmann::json checked = nlohmann::json::array(), available = nlohmann::json::array(),
                 missing = nlohmann::json::array(), candidates = nlohmann::json::array();
  // Each source lands in checked and in exactly one of available or missing.
  for (const auto& [name, present] : sources) {
    checked.push_back(name);
    (present ? available : missing).push_back(name);
  }
  addCandidates(c.argsSummary, "context.args_summary", candidates);
  addCandidates(replay.toolArgs, "replay.tool_args", candidates);
  // With the seven sources above this reads "audited 7 local recovery source(s)".
  std::string summary = fmt::format("audited {} local recovery source(s)", sources.size());
  summary += candidates.empty() ? std::string("; no identifier candidates found")
                                : fmt::format("; found {} identifier candidate(s)", candidates.size());
  return ProbeResult{.name = "unknown_context_audit",
                     .status = "success",
                     .summary = summary,
                     .output = {{"sources_checked", checked},
                                {"available_sources", available},
                                {"missing_sources", missing},
                                {"candidate_identifiers", candidates},
                                {"decision_owner", owner}}};
}

std::vector<Probe> defaultProbes() { return {probeUnknownContextAudit}; }

NullableList<ProbeResult> Executor::runProbes(const RecoveryContext& c, const Replay& replay,
                                              const RecoveryPlan& plan) const {
  // results stays unset until a probe reports, so a run with no reports yields an unset list
  // rather than an empty one.
  NullableList<ProbeResult> results;
  for (const auto& probe : probes_) {
    auto result = probe(invoker_.get(), c, replay, plan);
    if (!result) continue;
    if (!results) results.emplace();
    results->push_back(std::move(*result));
  }
  return results;
}

AgentTask buildAgentTask(const std::string& eventId, const std::vector<ProbeResult>& probeResults,
                         const RecoveryContext& c, const Replay& replay, const RecoveryPlan& plan) {
  // For category "auth", one probe result and a made search, why reads "recovery category=auth;
  // probe results=1; doc search results included".
  std::vector<std::string> why{"recovery category=" + plan.category};
  if (!probeResults.empty()) why.push_back(fmt::format("probe results={}", probeResults.size()));
  if (searchWasMade(plan.docSearch)) why.push_back("doc search results included");
  if (!replay.redactedCommand.empty()) why.push_back("failed command=" + replay.redactedCommand);
  auto refs = kReferences;
  const auto& path = items(c.commandPath);
  if (!path.empty()) {
    // Only the first word of the command path selects a product reference.
    if (auto ref = productReferenceFor(path.front()); !ref.empty()) refs.push_back(ref);
  }
  return {.goal = kGoal,
          .why = joined(why, "; "),
          .mustReadRefs = refs,
          .allowedActions = kAllowedActions,
          .forbiddenActions = kForbiddenActions,
          .stopConditions = kStopConditions,
          .finalizeRequirement = buildFinalizeHint(eventId).command};
}

// The same command text is the agent task's finalize requirement, so both name the same event.
FinalizeHint buildFinalizeHint(const std::string& eventId) {
  return {.required = true,
          .command = fmt::format("lvc recovery finalize --event-id {} --outcome <recovered|failed|handoff> "
                                 "--execution-file <file.json> --format json",
                                 eventId),
          .executionFileFields = std::vector<std::string>{"actions", "attempts", "result", "error_summary"},
          .allowedOutcomes = std::vector<std::string>{"recovered", "failed", "handoff"}};
}

RecoveryBundle Executor::execute(const LastError& snapshot) const {
  // The status starts as needs-agent and changes only to analysis failed, either here or after the
  // problem checks.
  RecoveryBundle bundle{.status = kBundleNeedsAgent,
                        .eventId = snapshot.eventId,
                        .context = snapshot.context,
                        .replay = snapshot.replay};
  if (!planner_) {
    bundle.status = kBundleAnalysisFailed;
    bundle.analysisError = "recovery executor unavailable";
    return bundle;
  }
  // hydratePlanForEvent then edits the plan in place, so the copies below see its result.
  bundle.plan = planner_->planWithOptions(snapshot.eventId, true, snapshot.context);
  hydratePlanForEvent(snapshot.eventId, &bundle.plan, snapshot.context, snapshot.replay);
  const RecoveryPlan& plan = bundle.plan;
  bundle.docSearch = plan.docSearch;
  // KB hits and doc actions are copied only when non-empty; otherwise the bundle keeps its
  // defaults.
  if (!items(plan.kbHits).empty()) bundle.kbHits = plan.kbHits;
  if (!items(plan.docActions).empty()) bundle.docActions = plan.docActions;
  bundle.humanActions = plan.humanActions;
  bundle.probeResults = runProbes(snapshot.context, snapshot.replay, plan);
  // The agent route's payload, when present, gets the same probe results as the bundle.
  if (bundle.plan.agentRoute.payload) bundle.plan.agentRoute.payload->probeResults = bundle.probeResults;
  bundle.agentTask = buildAgentTask(snapshot.eventId, items(bundle.probeResults), snapshot.context, snapshot.replay,
                                    bundle.plan);
  bundle.finalizeHint = buildFinalizeHint(snapshot.eventId);

  std::vector<std::string> problems;
  if (isEmptyReplay(snapshot.replay)) problems.push_back("replay data missing");
  if (plan.docSearch.status == kSearchError) problems.push_back("doc search failed");
  for (const auto& result : items(bundle.probeResults)) {
    if (result.status == "error") problems.push_back(fmt::format("probe {} failed", result.name));
  }
  if (!problems.empty()) {
    bundle.status = kBundleAnalysisFailed;
    // uniqueStrings removes repeats, so two failing probes of one name give one entry.
    bundle.analysisError = joined(uniqueStrings(problems), "; ");
  }
  return bundle;
}

}  // namespace lvc::recovery
