/*
 * A failure is captured as a LastError, pairing the context the planner reads with the replay
 * needed to repeat the call. A RecoveryPlan is built from the context, and a RecoveryBundle wraps
 * plan, probe results, agent task and finalize hint for the agent. RecoveryEvent holds whichever
 * of these a log phase has, each optional. NullableList fields keep absent apart from empty, so
 * encoders can choose between null, [] and leaving a key out.
 */
#pragma once
// The records of the recovery subsystem: what failed, how to repeat it, the plan, the bundle handed to
// an agent and the events of the recovery log. Plain data; their JSON form lives in records_json.hpp.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace lvc::recovery {

// A list that may be absent: absent encodes as null, present (even empty) as a JSON list.
template <class T>
using NullableList = std::optional<std::vector<T>>;

// The elements of a nullable list, none when it is absent.
template <class T>
const std::vector<T>& items(const NullableList<T>& list) {
  // Returns a reference either into the list or to one shared static empty vector per element
  // type, so it must not outlive a present list.
  static const std::vector<T> none;
  return list ? *list : none;
}

// A map from text to any JSON value; null or an empty object means none.
using ValueMap = nlohmann::json;

inline constexpr const char* kOperationRead = "read";
inline constexpr const char* kOperationWrite = "write";
inline constexpr const char* kOwnerBuiltinRule = "builtin_rule";
inline constexpr const char* kOwnerAgent = "agent";

// cliErrorCode, httpStatus and rawError feed rule matching; operationKind and callStage decide
// retries.
struct RecoveryContext {
  NullableList<std::string> commandPath;
  std::string serverId;
  std::string toolName;
  // Compared with kOperationRead and kOperationWrite; any other value never retries.
  std::string operationKind;
  std::string cliErrorCode;
  std::string rawError;
  // Only "http" lets a failed write be retried.
  std::string callStage;
  // 0 means no status; evidence skips it and no rule matches it.
  std::int64_t httpStatus = 0;
  std::string retryAfter;
  std::string traceId;
  std::string requestId;
  ValueMap argsSummary;
  std::string fingerprint;
};

// What is needed to repeat the failed call; the planner hands the agent route an empty one until
// hydratePlanForEvent supplies this.
struct Replay {
  std::string serverId;
  std::string toolName;
  std::string operationKind;
  ValueMap toolArgs;
  NullableList<std::string> redactedArgv;
  std::string redactedCommand;
};

bool isEmptyReplay(const Replay& replay);

struct LastError {
  std::string eventId;
  std::string recordedAt;
  RecoveryContext context;
  Replay replay;
};

struct DocSearchItem {
  std::string title;
  std::string url;
  std::string desc;
};

struct ToolCallRecord {
  std::string serverId;
  std::string toolName;
  ValueMap arguments;
};

struct ToolResponseBlock {
  std::string type;
  std::string text;
};

struct ToolResponse {
  bool isError = false;
  NullableList<ToolResponseBlock> content;
};

struct DocSearch {
  std::string provider;
  std::string query;
  std::int64_t page = 0;
  std::int64_t size = 0;
  std::int64_t currentPage = 0;
  std::int64_t totalCount = 0;
  bool hasMore = false;
  // The planner sets skipped, error, empty or success unless the retriever supplied its own value.
  std::string status;
  std::string error;
  std::optional<ToolCallRecord> request;
  std::optional<ToolResponse> response;
  NullableList<DocSearchItem> items;
};

struct KBHit {
  std::string source;
  std::string title;
  std::string url;
  std::string snippet;
  // Builtin rule hits score 1.0; a zero score is left out of JSON.
  double score = 0;
};

// The action is a documentation table row's last cell; the reason comes from its second and fourth
// cells, and the source fields from the hit it came from.
struct DocAction {
  std::string action;
  std::string reason;
  std::string sourceTitle;
  std::string sourceUrl;
};

struct KnowledgeRetrieval {
  NullableList<KBHit> kbHits;
  DocSearch docSearch;
};

struct DecisionHints {
  bool retryable = false;
  bool permissionSensitive = false;
  bool authRelated = false;
  bool resourceStateRelated = false;
};

struct RuleHints {
  std::string category;
  std::string decisionOwner;
  double confidence = 0;
  NullableList<std::string> safeActions;
  NullableList<std::string> humanActions;
  NullableList<std::string> evidence;
  bool shouldRetry = false;
  bool shouldStop = false;
};

struct ProbeResult {
  std::string name;
  std::string status;
  std::string serverId;
  std::string toolName;
  ValueMap argsSummary;
  std::string summary;
  nlohmann::json output;
  std::string error;
};

struct AgentRoutePayload {
  std::string eventId;
  RecoveryContext context;
  Replay replay;
  std::string rawError;
  std::string category;
  std::string decisionOwner;
  double confidence = 0;
  bool shouldRetry = false;
  bool shouldStop = false;
  NullableList<std::string> safeActions;
  NullableList<DocAction> docActions;
  NullableList<KBHit> kbHits;
  DocSearch docSearch;
  NullableList<std::string> humanActions;
  DecisionHints decisionHints;
  NullableList<std::string> evidence;
  RuleHints ruleHints;
  // Not filled by the planner.
  NullableList<ProbeResult> probeResults;
};

// required is false and payload absent when no agent is needed.
struct AgentRoute {
  bool required = false;
  std::string target;
  std::string executor;
  NullableList<std::string> reasons;
  std::optional<AgentRoutePayload> payload;
};

struct RecoveryPlan {
  std::string category;
  std::string decisionOwner;
  double confidence = 0;
  // Equal to safeActions once planWithOptions has run.
  NullableList<std::string> autoActions;
  NullableList<std::string> safeActions;
  NullableList<DocAction> docActions;
  DocSearch docSearch;
  DecisionHints decisionHints;
  NullableList<std::string> humanActions;
  NullableList<std::string> evidence;
  NullableList<KBHit> kbHits;
  bool shouldRetry = false;
  bool shouldStop = false;
  RuleHints ruleHints;
  AgentRoute agentRoute;
};

struct RecoveryAttempt {
  std::string commandSummary;
  std::string result;
  std::string errorSummary;
  std::string source;
};

struct RecoveryExecution {
  NullableList<std::string> actions;
  NullableList<RecoveryAttempt> attempts;
  std::string result;
  std::string errorSummary;
};

struct FinalizeHint {
  bool required = false;
  std::string command;
  NullableList<std::string> executionFileFields;
  NullableList<std::string> allowedOutcomes;
};

struct AgentTask {
  std::string goal;
  std::string why;
  NullableList<std::string> mustReadRefs;
  NullableList<std::string> allowedActions;
  NullableList<std::string> forbiddenActions;
  NullableList<std::string> stopConditions;
  std::string finalizeRequirement;
};

struct RecoveryBundle {
  std::string status;
  std::string eventId;
  RecoveryContext context;
  Replay replay;
  RecoveryPlan plan;
  DocSearch docSearch;
  NullableList<KBHit> kbHits;
  NullableList<DocAction> docActions;
  NullableList<std::string> humanActions;
  NullableList<ProbeResult> probeResults;
  AgentTask agentTask;
  FinalizeHint finalizeHint;
  std::string analysisError;
};

struct RecoveryEvent {
  std::string eventId;
  std::string phase;
  std::string recordedAt;
  std::optional<RecoveryContext> context;
  std::optional<Replay> replay;
  std::optional<RecoveryPlan> plan;
  std::optional<RecoveryBundle> bundle;
  std::optional<RecoveryExecution> execution;
  std::string outcome;
};

// An answer of a tool invoker; not serialised.
struct ContentBlock {
  std::string type;
  std::string text;
};
struct ToolCallResult {
  bool isError = false;
  ValueMap content;
  std::vector<ContentBlock> blocks;
};

}  // namespace lvc::recovery

namespace lvc::recovery {

// The agent's execution file for finalize: every key optional; action, attempt and error are older
// forms, and attempts may be a list of attempts or (older) a count.
struct ExecutionFile {
  std::string action;
  NullableList<std::string> actions;
  std::int64_t attempt = 0;
  // Raw JSON, so it can hold either a list of attempts or a count.
  nlohmann::json attempts;
  std::string result;
  std::string error;
  std::string errorSummary;
};

}  // namespace lvc::recovery
