/*
 * Maps a recovery context to a recovery plan in two stages. First, planExact tries the built-in
 * rule table in order and takes the first match. When no rule matches, a low-confidence unknown
 * plan is used and, if search is allowed, a fallback query is sent to the knowledge retriever.
 * planWithOptions then dedupes hits, pulls actions out of table rows in hit snippets, filters
 * automatic actions down to the safe names, and derives decision hints, rule hints and finally the
 * agent route, which copies the finished plan. hydratePlanForEvent redoes the last two steps with
 * the real replay.
 */
#include "recovery/planner.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "text/text.hpp"

namespace lvc::recovery {
namespace {

// How a rule's retry is decided: SafeToRetry allows reads and writes that failed at the http call
// stage, ReadOnly allows reads only, and Never refuses every context.
enum class RetryWhen { SafeToRetry, Never, ReadOnly };

// One built-in rule: what it matches, then what it puts into the plan.
struct Rule {
  // Written into the plan and read back by buildDecisionHints, which sets a flag directly for the
  // permission, auth and resource categories.
  const char* category;
  // Copied into the plan as is; the unknown fallback uses 0.35 or 0.55 instead.
  double confidence;
  std::vector<std::string> codes;       // exact error codes
  std::string codeSuffix;               // or a code ending
  std::vector<std::int64_t> statuses;   // exact HTTP statuses
  std::int64_t minStatus = 0;           // or any status from this one up
  std::vector<std::string> texts;       // or any of these in the raw error, case-insensitively
  // Appended after the evidence lines taken from the context's code, status and stage.
  const char* evidence;
  const char* humanAction;
  // Title of the single builtin KB hit, scored 1.0, that every rule plan carries.
  const char* kbTitle;
  RetryWhen retry;
  // Used only when the retry decision is true; a name outside kSafeActionNames would be dropped
  // later by normalizeSafeActions.
  const char* autoAction;
};

// Rules are tried in table order and the first match wins, so order settles overlaps. A raw error
// containing both "not found" and "permission" is a resource failure, and so is a 403 whose text
// says "not found". The table is a function-local static, built once on first use.
const std::vector<Rule>& rules() {
  // The network rule also takes any status from 500 up that no earlier rule claimed. Its texts
  // "502", "503" and "504" match as substrings anywhere in the raw error.
  static const std::vector<Rule> table = {
      {"auth", 0.98, {"AUTH_TOKEN_EXPIRED"}, "", {}, 0, {"token验证失败", "user_token_illegal"}, "命中认证失效规则",
       "如果重复执行两次仍失败，再运行 lvc auth login 重新登录", "认证失效恢复规则", RetryWhen::SafeToRetry,
       "rerun_original_command"},
      {"input", 0.96, {"INPUT_INVALID_JSON", "INPUT_MISSING_PARAM"}, "", {}, 0, {"json 解析失败"}, "命中输入参数规则",
       "检查 JSON 结构、必填参数和字段名后再重试原命令", "输入参数修正规则", RetryWhen::Never, ""},
      {"resource", 0.92, {}, "_NOT_FOUND", {}, 0,
       {"not found", "资源不存在", "不存在", "does not exist", "has been deleted", "deleted", "base_not_found",
        "document.notfound", "resource.notfound", "specified base does not exist"},
       "命中资源不存在规则", "先确认资源是否仍存在、ID 是否正确，再决定是否重试原命令", "资源不存在恢复规则",
       RetryWhen::Never, ""},
      {"permission", 0.95, {"AUTH_PERMISSION_DENIED"}, "", {403}, 0,
       {"forbidden", "permission", "权限不足", "无权限", "operationillegal"}, "命中权限规则",
       "确认当前账号对目标资源有访问权限，必要时申请授权后再重试", "权限不足恢复规则", RetryWhen::Never, ""},
      {"rate_limit", 0.94, {"NETWORK_RATE_LIMITED"}, "", {429}, 0, {"too many requests", "rate limit"},
       "命中限流规则", "如仍失败，请降低调用频率后再重试", "限流恢复规则", RetryWhen::SafeToRetry, "wait_and_retry"},
      {"network", 0.90, {"NETWORK_TIMEOUT"}, "", {}, 500,
       {"timeout", "deadline exceeded", "connection refused", "connection reset", "broken pipe", "502", "503", "504"},
       "命中网络/服务异常规则", "如果重试后仍失败，请检查网络或稍后再试", "网络异常恢复规则", RetryWhen::ReadOnly,
       "retry_original_command"},
  };
  return table;
}

// The only automatic actions that survive normalizeSafeActions; any other name a plan lists is
// dropped.
const std::vector<std::string> kSafeActionNames = {"rerun_original_command", "retry_original_command",
                                                   "wait_and_retry"};

// Substring test after lowercasing both sides with text::lower; an empty needle list gives false.
bool containsAny(std::string_view textValue, const std::vector<std::string>& needles) {
  std::string haystack = text::lower(textValue);
  return std::any_of(needles.begin(), needles.end(),
                     [&](const std::string& n) { return haystack.find(text::lower(n)) != std::string::npos; });
}

// Matches on any one criterion, checked as exact code, code suffix, exact status, status floor,
// then raw-error text. Empty criteria never match: an empty suffix or a zero floor is skipped, and
// no code list holds an empty code. Example: code BASE_NOT_FOUND with status 0 matches the
// resource rule through its suffix.
bool matches(const Rule& rule, const RecoveryContext& c) {
  const std::string& code = c.cliErrorCode;
  if (std::find(rule.codes.begin(), rule.codes.end(), code) != rule.codes.end()) return true;
  if (!rule.codeSuffix.empty() && code.ends_with(rule.codeSuffix)) return true;
  if (std::find(rule.statuses.begin(), rule.statuses.end(), c.httpStatus) != rule.statuses.end()) return true;
  if (rule.minStatus > 0 && c.httpStatus >= rule.minStatus) return true;
  return containsAny(c.rawError, rule.texts);
}

// Reads are always retryable; writes only when they failed at the http call stage. Any other stage
// or operation kind refuses.
bool safeToRetry(const RecoveryContext& c) {
  return c.operationKind == kOperationRead || (c.operationKind == kOperationWrite && c.callStage == "http");
}

bool retryDecision(RetryWhen when, const RecoveryContext& c) {
  switch (when) {
    case RetryWhen::SafeToRetry: return safeToRetry(c);
    case RetryWhen::ReadOnly: return c.operationKind == kOperationRead;
    default: return false;
  }
}

// Skips an empty code, a zero status and an empty stage. Example: code NETWORK_TIMEOUT, status 0
// and stage http give cli_error_code=NETWORK_TIMEOUT and call_stage=http.
std::vector<std::string> ruleEvidence(const RecoveryContext& c) {
  std::vector<std::string> out;
  if (!c.cliErrorCode.empty()) out.push_back("cli_error_code=" + c.cliErrorCode);
  if (c.httpStatus != 0) out.push_back("http_status=" + std::to_string(c.httpStatus));
  if (!c.callStage.empty()) out.push_back("call_stage=" + c.callStage);
  return out;
}

// The plan of the first rule that matches; none when no rule does.
std::optional<RecoveryPlan> planExact(const RecoveryContext& c) {
  for (const Rule& rule : rules()) {
    if (!matches(rule, c)) continue;
    bool retry = retryDecision(rule.retry, c);
    RecoveryPlan plan;
    plan.category = rule.category;
    plan.decisionOwner = kOwnerBuiltinRule;
    plan.confidence = rule.confidence;
    auto evidence = ruleEvidence(c);
    evidence.push_back(rule.evidence);
    plan.evidence = std::move(evidence);
    plan.humanActions = std::vector<std::string>{rule.humanAction};
    plan.kbHits = std::vector<KBHit>{{.source = "builtin", .title = rule.kbTitle, .score = 1.0}};
    // For rule plans shouldStop is always the opposite of shouldRetry, and autoActions is empty
    // whenever no retry is allowed.
    plan.shouldRetry = retry;
    plan.shouldStop = !retry;
    plan.autoActions = retry ? std::vector<std::string>{rule.autoAction} : std::vector<std::string>{};
    return plan;
  }
  return std::nullopt;
}

// Turns an absent list into an empty one, so rule hints and the agent payload encode [] rather
// than null.
std::vector<std::string> nonNil(const NullableList<std::string>& list) { return items(list); }

// Only the unknown category needs an agent. Every rule category yields no reasons, which means no
// search and a route that is not required.
std::vector<std::string> buildAgentRouteReasons(const std::string& category) {
  if (category == kCategoryUnknown) return {"unknown_category"};
  return {};
}

template <class T, class Key>
NullableList<T> dedupe(const NullableList<T>& list, Key key) {
  // Lists that are absent or hold fewer than two items come back unchanged. Otherwise the first
  // item for each key is kept in order and untrimmed; only the key is built from trimmed fields.
  if (!list || list->size() < 2) return list;
  std::set<std::string> seen;
  std::vector<T> out;
  for (const T& item : *list) {
    if (seen.insert(key(item)).second) out.push_back(item);
  }
  return out;
}

std::string trimmed(const std::string& s) { return std::string(text::trim(s)); }

NullableList<KBHit> dedupeKBHits(const NullableList<KBHit>& hits) {
  // Hits are equal when source, title and URL agree after trimming; snippet and score are ignored,
  // so the first hit's snippet wins.
  return dedupe(hits, [](const KBHit& h) { return trimmed(h.source) + "|" + trimmed(h.title) + "|" + trimmed(h.url); });
}

NullableList<DocAction> dedupeDocActions(const NullableList<DocAction>& actions) {
  return dedupe(actions, [](const DocAction& a) {
    return trimmed(a.action) + "|" + trimmed(a.reason) + "|" + trimmed(a.sourceTitle) + "|" + trimmed(a.sourceUrl);
  });
}

// Each flag comes from the plan's category or from a case-insensitive keyword anywhere in the
// joined code, raw error, hit titles and snippets, and doc action texts. retryable reads
// safeActions, so this must run after normalizeSafeActions has filled them.
DecisionHints buildDecisionHints(const RecoveryPlan& plan, const RecoveryContext& c) {
  std::vector<std::string> parts{c.cliErrorCode, c.rawError};
  for (const auto& hit : items(plan.kbHits)) {
    parts.push_back(hit.title);
    parts.push_back(hit.snippet);
  }
  for (const auto& action : items(plan.docActions)) {
    parts.push_back(action.action);
    parts.push_back(action.reason);
  }
  std::string hintText;
  for (size_t i = 0; i < parts.size(); ++i) hintText += (i > 0 ? " " : "") + parts[i];
  return {
      .retryable = plan.shouldRetry || !items(plan.safeActions).empty(),
      .permissionSensitive =
          plan.category == "permission" ||
          containsAny(hintText, {"permission", "forbidden", "无权限", "operatorid has permission", "有访问权限",
                                 "inaccessible"}),
      .authRelated = plan.category == "auth" || containsAny(hintText, {"auth_token_expired", "token验证失败",
                                                                        "user_token_illegal", "认证失效", "token 已过期"}),
      .resourceStateRelated =
          plan.category == "resource" ||
          containsAny(hintText, {"not found", "does not exist", "deleted", "document.notfound", "resource.notfound",
                                 "资源不存在", "文档不存在", "彻底删除", "base_not_found"}),
  };
}

// Absent lists become empty ones, and an empty owner is filled in from the category.
RuleHints buildRuleHints(const RecoveryPlan& plan) {
  return {.category = plan.category,
          .decisionOwner = normalizeDecisionOwner(plan.decisionOwner, plan.category),
          .confidence = plan.confidence,
          .safeActions = nonNil(plan.safeActions),
          .humanActions = nonNil(plan.humanActions),
          .evidence = nonNil(plan.evidence),
          .shouldRetry = plan.shouldRetry,
          .shouldStop = plan.shouldStop};
}

// With no reasons the route is not required: it carries an empty but present reasons list and no
// payload. Otherwise the payload copies the plan as it stands, so it must be built after every
// other plan field is final. Probe results are not set here.
AgentRoute buildAgentRoute(const std::string& eventId, const std::vector<std::string>& reasons,
                           const RecoveryContext& c, const Replay& replay, const RecoveryPlan& plan) {
  if (reasons.empty()) return {.reasons = std::vector<std::string>{}};
  AgentRoutePayload payload{.eventId = eventId,
                            .context = c,
                            .replay = replay,
                            .rawError = c.rawError,
                            .category = plan.category,
                            .decisionOwner = normalizeDecisionOwner(plan.decisionOwner, plan.category),
                            .confidence = plan.confidence,
                            .shouldRetry = plan.shouldRetry,
                            .shouldStop = plan.shouldStop,
                            .safeActions = nonNil(plan.safeActions),
                            .docActions = plan.docActions,
                            .kbHits = plan.kbHits,
                            .docSearch = plan.docSearch,
                            .humanActions = nonNil(plan.humanActions),
                            .decisionHints = plan.decisionHints,
                            .evidence = nonNil(plan.evidence),
                            .ruleHints = plan.ruleHints};
  return {.required = true, .target = "agent_llm", .executor = "lorvu", .reasons = reasons, .payload = payload};
}

// Splits on every '|' and keeps only non-empty trimmed cells, so "| 404 | x |" gives two cells and
// a blank cell shifts later columns left. The loop ends because start moves past the line's end
// after the last cell.
std::vector<std::string> splitTableRow(std::string_view line) {
  std::vector<std::string> cells;
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find('|', start);
    if (end == std::string_view::npos) end = line.size();
    std::string_view cell = text::trim(line.substr(start, end - start));
    if (!cell.empty()) cells.emplace_back(cell);
    start = end + 1;
  }
  return cells;
}

// Needs at least five cells. The last cell is the action; the reason is the second cell, plus ": "
// and the fourth cell unless that is "%s". Header rows (first cell httpcode), rows starting with
// "--" and rows whose action is "%s" are skipped. Example: "| 400 | 1001 | x | check id | retry |"
// gives action retry and reason "1001: check id".
std::optional<DocAction> docActionFromRow(std::string_view line, const KBHit& hit) {
  auto cells = splitTableRow(line);
  if (cells.size() < 5) return std::nullopt;
  if (text::lower(cells[0]) == "httpcode" || cells[0].starts_with("--")) return std::nullopt;
  if (cells.back() == "%s") return std::nullopt;
  std::string reason = cells[1];
  if (cells[3] != "%s") reason += ": " + cells[3];
  return DocAction{cells.back(), reason, hit.title, hit.url};
}

// ASCII lowercase letters, digits and underscore; the input is already lowercased, and bytes of
// non-ASCII text never qualify.
bool isRunChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

// Trims each value, drops empty ones and keeps the first of each trimmed text in input order; the
// trimmed forms are returned.
std::vector<std::string> uniqueStrings(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& v : values) {
    std::string t = trimmed(v);
    if (!t.empty() && seen.insert(t).second) out.push_back(std::move(t));
  }
  return out;
}

// An explicit owner is kept; otherwise unknown plans belong to the agent and every other category
// to the built-in rules.
std::string normalizeDecisionOwner(const std::string& owner, const std::string& category) {
  if (!owner.empty()) return owner;
  return category == kCategoryUnknown ? kOwnerAgent : kOwnerBuiltinRule;
}

std::vector<std::string> normalizeSafeActions(const std::vector<std::string>& actions) {
  std::vector<std::string> kept;
  for (const auto& a : actions) {
    if (std::find(kSafeActionNames.begin(), kSafeActionNames.end(), a) != kSafeActionNames.end()) kept.push_back(a);
  }
  return uniqueStrings(kept);
}

// Lowercases and trims first, which is why the patterns only look for lowercase hex, 't' and 'z'.
// Replacements run in table order, so a URL becomes "<url>" before later patterns see its parts,
// and whitespace is collapsed last. Example: "Record rec_abc123 not found, id 1234567" becomes
// "record <id> not found, id <num>".
std::string normalizeRawError(std::string_view raw) {
  struct Placeholder {
    RE2 pattern;
    const char* text;
  };
  // Static, so each pattern is compiled once from its literal.
  static const Placeholder replacements[] = {
      {R"(https?://[^\s?]+(?:\?[^\s]+)?)", "<url>"},
      {R"(\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b)", "<uuid>"},
      {R"(\b\d{4}-\d{2}-\d{2}[t\s]\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:z|[+-]\d{2}:?\d{2})?\b)", "<ts>"},
      {R"(\b(?:base|tbl|fld|rec|conv|user|task)_[a-z0-9_-]+\b)", "<id>"},
      {R"(\b\d{6,}\b)", "<num>"},
      {R"(\b[a-z0-9_-]{18,}\b)", "<token>"},
  };
  static const RE2 spaces(R"(\s+)");
  std::string s = text::lower(text::trim(raw));
  for (const auto& r : replacements) RE2::GlobalReplace(&s, r.pattern, r.text);
  RE2::GlobalReplace(&s, spaces, " ");
  return std::string(text::trim(s));
}

// Keeps runs longer than two characters that are not a placeholder name between '<' and '>'.
// Scanning stops once six runs are kept, before duplicates are removed, so fewer may come back.
// Example: "record <id> not found, id <num>" gives record, not, found.
std::vector<std::string> stableKeywords(std::string_view raw) {
  std::string normalized = normalizeRawError(raw);
  std::vector<std::string> runs;
  for (size_t i = 0; i < normalized.size() && runs.size() < 6;) {
    if (!isRunChar(normalized[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < normalized.size() && isRunChar(normalized[i])) ++i;
    bool placeholder = start > 0 && normalized[start - 1] == '<' && i < normalized.size() && normalized[i] == '>';
    if (i - start > 2 && !placeholder) runs.push_back(normalized.substr(start, i - start));
  }
  return uniqueStrings(runs);
}

// Example: code X_ERR, tool get_doc, path [doc, get] and the raw error above give "X_ERR get_doc
// doc get record not found". The path is a single part, so its words are not deduped against
// keywords. An all-empty context yields an empty query, which skips the search.
std::string buildFallbackQuery(const RecoveryContext& c) {
  std::vector<std::string> parts;
  if (!c.cliErrorCode.empty()) parts.push_back(c.cliErrorCode);
  if (!c.toolName.empty()) parts.push_back(c.toolName);
  std::string path;
  for (const auto& word : items(c.commandPath)) path += (path.empty() ? "" : " ") + word;
  if (!path.empty()) parts.push_back(path);
  for (auto& keyword : stableKeywords(c.rawError)) parts.push_back(std::move(keyword));
  std::string query;
  for (const auto& part : uniqueStrings(parts)) query += (query.empty() ? "" : " ") + part;
  return query;
}

// Only lines of a non-blank snippet whose trimmed form starts with '|' count as table rows; hits
// are scanned in order, so actions keep hit order.
std::vector<DocAction> extractDocActions(const std::vector<KBHit>& hits) {
  std::vector<DocAction> out;
  for (const auto& hit : hits) {
    if (text::isBlank(hit.snippet)) continue;
    std::string_view snippet = hit.snippet;
    for (size_t start = 0; start <= snippet.size();) {
      size_t end = snippet.find('\n', start);
      if (end == std::string_view::npos) end = snippet.size();
      std::string_view line = snippet.substr(start, end - start);
      start = end + 1;
      if (!text::trim(line).starts_with("|")) continue;
      if (auto action = docActionFromRow(line, hit)) out.push_back(std::move(*action));
    }
  }
  return out;
}

// An empty query or a missing retriever skips the search but still records the query. Otherwise
// the retriever's own query, status and error are kept. A missing status becomes error when the
// answer carries one, else empty or success depending on whether items came back. The retrieval is
// returned even on error, so any hits it holds are kept.
KnowledgeRetrieval Planner::searchKnowledge(const std::string& query, const RecoveryContext& c) const {
  if (query.empty() || !retriever_) return {.docSearch = {.query = query, .status = kSearchSkipped}};
  SearchAnswer answer = retriever_->search(query, c);
  DocSearch& search = answer.retrieval.docSearch;
  if (search.query.empty()) search.query = query;
  if (answer.error) {
    if (search.status.empty()) search.status = kSearchError;
    if (text::isBlank(search.error)) search.error = errorText(answer.error);
  } else if (search.status.empty()) {
    search.status = items(search.items).empty() ? "empty" : "success";
  }
  return std::move(answer.retrieval);
}

// Order matters below: dedupe hits before extracting doc actions, set safe actions before decision
// hints, finish lists before rule hints, and build the agent route last.
RecoveryPlan Planner::planWithOptions(const std::string& eventId, bool allowSearch, const RecoveryContext& c) const {
  // No rule matched: an unknown plan owned by the agent with confidence 0.35.
  RecoveryPlan plan = planExact(c).value_or(RecoveryPlan{.category = kCategoryUnknown,
                                                         .decisionOwner = kOwnerAgent,
                                                         .confidence = 0.35,
                                                         .evidence = std::vector<std::string>{"未命中内置高频恢复规则"}});
  auto reasons = buildAgentRouteReasons(plan.category);
  // Only unknown plans search, and only when the caller allows it. A rule plan or a disallowed
  // search records a skipped doc search with no query.
  if (allowSearch && !reasons.empty()) {
    std::string query = buildFallbackQuery(c);
    KnowledgeRetrieval retrieval = searchKnowledge(query, c);
    plan.docSearch = retrieval.docSearch;
    auto evidence = items(plan.evidence);
    if (!query.empty()) evidence.push_back("fallback_query=" + query);
    const std::string& status = plan.docSearch.status;
    if (status == "empty") evidence.push_back("文档检索无结果");
    if (status == kSearchError) {
      evidence.push_back(text::isBlank(plan.docSearch.error) ? "文档检索失败" : "文档检索失败=" + plan.docSearch.error);
    }
    if (status == "success") evidence.push_back("命中文档检索结果");
    plan.evidence = std::move(evidence);
    // Found hits go after any existing ones and raise the unknown plan's confidence from 0.35 to
    // 0.55; with no hits it stays at 0.35.
    if (!items(retrieval.kbHits).empty()) {
      auto hits = items(plan.kbHits);
      hits.insert(hits.end(), retrieval.kbHits->begin(), retrieval.kbHits->end());
      plan.kbHits = std::move(hits);
      if (plan.category == kCategoryUnknown) plan.confidence = 0.55;
    }
  } else {
    plan.docSearch = DocSearch{.status = kSearchSkipped};
  }
  plan.kbHits = dedupeKBHits(plan.kbHits);
  if (auto actions = extractDocActions(items(plan.kbHits)); !actions.empty()) {
    plan.docActions = dedupeDocActions(std::move(actions));
  }
  // autoActions is overwritten with the filtered list, so both fields agree after planning.
  plan.safeActions = normalizeSafeActions(items(plan.autoActions));
  plan.autoActions = plan.safeActions;
  plan.decisionOwner = normalizeDecisionOwner(plan.decisionOwner, plan.category);
  plan.decisionHints = buildDecisionHints(plan, c);
  plan.humanActions = uniqueStrings(items(plan.humanActions));
  plan.evidence = uniqueStrings(items(plan.evidence));
  plan.ruleHints = buildRuleHints(plan);
  // Built with an empty replay; hydratePlanForEvent rebuilds the route once the snapshot's replay
  // is known.
  plan.agentRoute = buildAgentRoute(eventId, reasons, c, Replay{}, plan);
  return plan;
}

// Only rule hints and the agent route are rebuilt. Changes made to the plan before this call flow
// into the new payload.
void hydratePlanForEvent(const std::string& eventId, RecoveryPlan* plan, const RecoveryContext& c,
                         const Replay& replay) {
  if (plan == nullptr) return;
  plan->ruleHints = buildRuleHints(*plan);
  plan->agentRoute = buildAgentRoute(eventId, buildAgentRouteReasons(plan->category), c, replay, *plan);
}

}  // namespace lvc::recovery
