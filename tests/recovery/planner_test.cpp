// The planner: its rules in order, the route of unknown failures, and the text helpers behind them.
#include <gtest/gtest.h>

#include "recovery/planner.hpp"
#include "recovery/records_json.hpp"

namespace lvc::recovery {
namespace {

using Strings = std::vector<std::string>;

// The context to plan, the category expected, whether a retry is advised, and the auto actions
// listed.
struct RuleCase {
  const char* name;
  RecoveryContext context;
  std::string category;
  bool shouldRetry;
  Strings autoActions;
};

TEST(Planner, RulesAreTriedInOrderAndDecideRetries) {
  // Rule order shows in the first cases: text naming a missing resource wins over permission
  // wording, 403 with not found is still resource, and 503 with forbidden is permission. A
  // timeout, 429 or 5xx on a read is retried, while a timeout on a write is not. An expired token
  // on a write is rerun only when it failed at the http stage. Error codes match exactly, but
  // error text matches in any case.
  const std::vector<RuleCase> cases = {
      {"resource before permission", {.rawError = "permission denied: file not found"}, "resource", false, {}},
      {"403 with not found", {.rawError = "Not Found", .httpStatus = 403}, "resource", false, {}},
      {"503 with forbidden", {.rawError = "forbidden", .httpStatus = 503}, "permission", false, {}},
      {"timeout on a write", {.operationKind = "write", .cliErrorCode = "NETWORK_TIMEOUT"}, "network", false, {}},
      {"timeout on a read",
       {.operationKind = "read", .cliErrorCode = "NETWORK_TIMEOUT"},
       "network",
       true,
       {"retry_original_command"}},
      {"expired login, write at http",
       {.operationKind = "write", .cliErrorCode = "AUTH_TOKEN_EXPIRED", .callStage = "http"},
       "auth",
       true,
       {"rerun_original_command"}},
      {"expired login, write elsewhere",
       {.operationKind = "write", .cliErrorCode = "AUTH_TOKEN_EXPIRED", .callStage = "credentials"},
       "auth",
       false,
       {}},
      {"auth by text, any case", {.rawError = "USER_TOKEN_ILLEGAL"}, "auth", false, {}},
      {"rate limit on a read", {.operationKind = "read", .httpStatus = 429}, "rate_limit", true, {"wait_and_retry"}},
      {"input code", {.operationKind = "read", .cliErrorCode = "INPUT_MISSING_PARAM"}, "input", false, {}},
      {"not found code suffix", {.cliErrorCode = "FILE_NOT_FOUND"}, "resource", false, {}},
      {"codes are exact", {.cliErrorCode = "auth_token_expired"}, "unknown", false, {}},
      {"server error status", {.operationKind = "read", .httpStatus = 502}, "network", true,
       {"retry_original_command"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // true turns the document search on. No retriever is given, so only the built-in rules decide.
    RecoveryPlan plan = Planner().planWithOptions("e", true, c.context);
    EXPECT_EQ(plan.category, c.category);
    EXPECT_EQ(plan.shouldRetry, c.shouldRetry);
    // An unknown failure decides nothing: neither retry nor stop.
    EXPECT_EQ(plan.shouldStop, c.category != "unknown" && !c.shouldRetry);
    // In every case, safeActions matches autoActions.
    EXPECT_EQ(items(plan.autoActions), c.autoActions);
    EXPECT_EQ(items(plan.safeActions), c.autoActions);
    if (c.category != "unknown") {
      EXPECT_EQ(plan.decisionOwner, "builtin_rule");
      EXPECT_FALSE(plan.agentRoute.required);
      // A rule-owned plan serialises its route with an empty reasons list.
      EXPECT_EQ(toJson(plan.agentRoute).dump(), R"({"required":false,"reasons":[]})");
      ASSERT_EQ(items(plan.kbHits).size(), 1u);
      EXPECT_EQ(plan.kbHits->front().source, "builtin");
      EXPECT_EQ(items(plan.humanActions).size(), 1u);
    }
  }
}

TEST(Planner, RuleEvidenceComesFirstInFixedOrder) {
  // Evidence lists the code, status and stage in this fixed order, whatever order the fields are
  // set in the context, followed by the rule's own line.
  RecoveryContext c{.cliErrorCode = "AUTH_TOKEN_EXPIRED", .callStage = "http", .httpStatus = 401};
  auto plan = Planner().planWithOptions("e", true, c);
  EXPECT_EQ(items(plan.evidence), (Strings{"cli_error_code=AUTH_TOKEN_EXPIRED", "http_status=401", "call_stage=http",
                                           "命中认证失效规则"}));
  // A built-in rule hit gives confidence 0.98.
  EXPECT_DOUBLE_EQ(plan.confidence, 0.98);
  EXPECT_TRUE(plan.decisionHints.authRelated);
  EXPECT_EQ(items(plan.ruleHints.evidence), items(plan.evidence));
  // When no rule matches, the first evidence line is the no-rule marker instead.
  EXPECT_EQ(items(Planner().planWithOptions("e", true, {.rawError = "quota exceeded"}).evidence).front(),
            "未命中内置高频恢复规则");
}

TEST(Planner, UnknownFailureIsRoutedToAnAgentWithASkippedSearch) {
  // The fallback query joins the error code, the command path and the lower-cased keywords of the
  // raw error.
  RecoveryContext c{.commandPath = Strings{"file", "ls"}, .cliErrorCode = "VELORA_50000", .rawError = "Quota exceeded"};
  auto plan = Planner().planWithOptions("evt", true, c);
  EXPECT_EQ(plan.category, "unknown");
  EXPECT_EQ(plan.decisionOwner, "agent");
  // An unknown plan gets confidence 0.35 and the fallback query as a second evidence line.
  EXPECT_DOUBLE_EQ(plan.confidence, 0.35);
  EXPECT_EQ(items(plan.evidence),
            (Strings{"未命中内置高频恢复规则", "fallback_query=VELORA_50000 file ls quota exceeded"}));
  EXPECT_EQ(plan.docSearch.status, "skipped");
  EXPECT_EQ(plan.docSearch.query, "VELORA_50000 file ls quota exceeded");
  auto j = toJson(plan);
  // In JSON, kb_hits is null while auto_actions is an empty array.
  EXPECT_TRUE(j["kb_hits"].is_null());
  EXPECT_TRUE(j["auto_actions"].is_array());
  EXPECT_TRUE(plan.agentRoute.required);
  EXPECT_EQ(plan.agentRoute.target, "agent_llm");
  EXPECT_EQ(plan.agentRoute.executor, "lorvu");
  EXPECT_EQ(items(plan.agentRoute.reasons), Strings{"unknown_category"});
  ASSERT_TRUE(plan.agentRoute.payload.has_value());
  EXPECT_EQ(plan.agentRoute.payload->eventId, "evt");
  EXPECT_EQ(plan.agentRoute.payload->rawError, "Quota exceeded");

  // Without the search flag there is no query at all.
  auto unsearched = Planner().planWithOptions("evt", false, c);
  // With the search off, the serialised search holds only has_more and status.
  EXPECT_EQ(toJson(unsearched.docSearch).dump(), R"({"has_more":false,"status":"skipped"})");
}

// A retriever that returns a fixed answer and remembers the last query, so tests can check what
// the planner searched for.
class FixedRetriever : public KnowledgeRetriever {
 public:
  explicit FixedRetriever(SearchAnswer answer) : answer_(std::move(answer)) {}
  SearchAnswer search(const std::string& query, const RecoveryContext&) override {
    lastQuery = query;
    return answer_;
  }
  std::string lastQuery;

 private:
  SearchAnswer answer_;
};

TEST(Planner, RetrieverHitsRaiseConfidenceAndYieldDocActions) {
  // The snippet is a markdown table, and only the 403 row becomes a doc action, built from its
  // code, message and action columns. The header and separator rows, the row of placeholders and
  // the four-column row yield nothing.
  KBHit hit{.source = "docs",
            .title = "错误码",
            .url = "https://d/x",
            .snippet = "| httpCode | code | x | msg | action |\n|---|---|---|---|---|\n"
                       "| 403 | E403 | x | 无权限 | 申请权限 |\n| 404 | E404 | x | %s | %s |\n| 1 | 2 | 3 | 4 |"};
  // Two identical hits collapse to one kbHit.
  SearchAnswer answer{.retrieval = {.kbHits = std::vector<KBHit>{hit, hit},
                                    .docSearch = {.items = std::vector<DocSearchItem>{{.title = "t"}}}}};
  auto retriever = std::make_shared<FixedRetriever>(answer);
  // With only a raw error set, the query is that text as given.
  auto plan = Planner(retriever).planWithOptions("e", true, {.rawError = "strange failure"});
  EXPECT_EQ(retriever->lastQuery, "strange failure");
  // Retriever hits lift confidence from the unknown level of 0.35 to 0.55.
  EXPECT_DOUBLE_EQ(plan.confidence, 0.55);
  EXPECT_EQ(plan.docSearch.status, "success");
  EXPECT_EQ(items(plan.evidence).back(), "命中文档检索结果");
  ASSERT_EQ(items(plan.kbHits).size(), 1u);
  ASSERT_EQ(items(plan.docActions).size(), 1u);
  EXPECT_EQ(plan.docActions->front().action, "申请权限");
  EXPECT_EQ(plan.docActions->front().reason, "E403: 无权限");
  EXPECT_EQ(plan.docActions->front().sourceUrl, "https://d/x");
  EXPECT_TRUE(plan.decisionHints.permissionSensitive);
}

TEST(Planner, RetrieverFailureIsRecordedNotFatal) {
  // An error with empty text still marks the search as failed and adds a failure line with no
  // detail. A named error appends its text after an equals sign.
  auto retriever = std::make_shared<FixedRetriever>(SearchAnswer{.error = plainError("")});
  auto plan = Planner(retriever).planWithOptions("e", true, {.rawError = "strange failure"});
  EXPECT_EQ(plan.docSearch.status, "error");
  EXPECT_EQ(items(plan.evidence).back(), "文档检索失败");
  // A failed search leaves confidence at the unknown level.
  EXPECT_DOUBLE_EQ(plan.confidence, 0.35);

  auto named = std::make_shared<FixedRetriever>(SearchAnswer{.error = plainError("down")});
  EXPECT_EQ(items(Planner(named).planWithOptions("e", true, {.rawError = "odd"}).evidence).back(), "文档检索失败=down");
}

TEST(Planner, HydrationPutsTheSnapshotReplayIntoTheRoute) {
  RecoveryContext c{.rawError = "strange"};
  auto plan = Planner().planWithOptions("e", true, c);
  // Planning alone leaves the route's replay empty until the plan is hydrated.
  EXPECT_TRUE(plan.agentRoute.payload->replay.redactedCommand.empty());
  hydratePlanForEvent("e2", &plan, c, Replay{.redactedCommand = "lvc file ls"});
  EXPECT_EQ(plan.agentRoute.payload->eventId, "e2");
  EXPECT_EQ(plan.agentRoute.payload->replay.redactedCommand, "lvc file ls");
  // Called with a null plan, it must return without crashing.
  hydratePlanForEvent("e", nullptr, c, {});
}

TEST(PlannerText, NormalisationAndKeywords) {
  // Volatile parts become placeholders: the record id, the timestamp and the long number. The rest
  // is lower-cased.
  EXPECT_EQ(normalizeRawError("Request rec_abc123 at 2024-01-02T03:04:05Z failed, code 1234567"),
            "request <id> at <ts> failed, code <num>");
  // Keywords skip the placeholders and at, keeping the order of first appearance.
  EXPECT_EQ(stableKeywords("Request rec_abc123 at 2024-01-02T03:04:05Z failed, code 1234567"),
            (Strings{"request", "failed", "code"}));
  // Whitespace is trimmed and collapsed. URLs, UUIDs and a long run of letters each become their
  // own placeholder.
  EXPECT_EQ(normalizeRawError("  GET https://x.y/a?b=c  id 123e4567-e89b-12d3-a456-426614174000 \n tok "
                              "abcdefghijklmnopqrstu"),
            "get <url> id <uuid> tok <token>");
  // At most six keywords are kept, the first six in order.
  EXPECT_EQ(stableKeywords("one two three four five six seven eight"),
            (Strings{"one", "two", "three", "four", "five", "six"}));
  // This text without ASCII words yields no keywords at all.
  EXPECT_TRUE(stableKeywords("文件不存在").empty());
  // With no keywords, the query is the code, the tool name and the command path, and the raw text
  // adds nothing.
  EXPECT_EQ(buildFallbackQuery({.commandPath = Strings{"file", "ls"}, .toolName = "t", .cliErrorCode = "C",
                                .rawError = "文件不存在"}),
            "C t file ls");
  // The keywords follow the code and path. The colon is dropped and the long number is left out.
  EXPECT_EQ(buildFallbackQuery({.commandPath = Strings{"file", "ls"}, .cliErrorCode = "AUTH_X",
                                .rawError = "Open failed: quota exceeded 1234567"}),
            "AUTH_X file ls open failed quota exceeded");
}

TEST(PlannerText, SmallHelpers) {
  // Trims each string, drops empty ones and later duplicates, and keeps first-seen order.
  EXPECT_EQ(uniqueStrings({" a ", "", "b", "a", "  "}), (Strings{"a", "b"}));
  EXPECT_TRUE(uniqueStrings({}).empty());
  // Only known safe actions survive, once each, so delete_file is removed.
  EXPECT_EQ(normalizeSafeActions({"delete_file", "wait_and_retry", "wait_and_retry"}), Strings{"wait_and_retry"});
  // An empty owner is derived from the category, with agent for unknown, and a given owner is kept
  // as is.
  EXPECT_EQ(normalizeDecisionOwner("", "unknown"), "agent");
  EXPECT_EQ(normalizeDecisionOwner("", "auth"), "builtin_rule");
  EXPECT_EQ(normalizeDecisionOwner("agent", "auth"), "agent");
}

}  // namespace
}  // namespace lvc::recovery
