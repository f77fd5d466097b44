/*
 * Maps each recovery record to and from ordered JSON through per-type schema tables. Each entry
 * binds a key to a member and says whether an empty value is left out. Encoding walks a schema in
 * order, so keys appear in schema order, recursing through optionals, lists and nested records.
 * Decoding walks the object's keys, matches members exactly and then case-insensitively, ignores
 * unknown keys and leaves missing ones at their defaults. It stops at the first type mismatch and
 * reports a dotted path. The public templates exist only for the records instantiated at the end.
 */
#include "recovery/records_json.hpp"

#include <tuple>
#include <type_traits>

#include "json/record.hpp"
#include "json/writer.hpp"
#include "recovery/records.hpp"

namespace lvc::recovery {
namespace {

using OJ = nlohmann::ordered_json;
using Problem = std::optional<std::string>;

// One member of a record: its JSON key, the field it binds and whether an empty value is left out.
template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  bool omitEmpty;
};
// always keeps the key even when empty; omitted drops it whenever isEmptyValue says so.
template <class R, class M>
constexpr Field<R, M> always(std::string_view key, M R::*member) {
  return {key, member, false};
}
template <class R, class M>
constexpr Field<R, M> omitted(std::string_view key, M R::*member) {
  return {key, member, true};
}

// Each record's members in the order they are written.
template <class R>
struct Schema;

// A type is a record exactly when it has a Schema specialization; encoding and decoding pick their
// branch by this.
template <class T>
concept Record = requires { Schema<T>::fields(); };

// The stringized type name becomes the root of decode error paths, and fields() returns the
// entries as a tuple in writing order.
#define LVC_SCHEMA(Type, ...)                                                  \
  template <>                                                                  \
  struct Schema<Type> {                                                        \
    static constexpr std::string_view name = #Type;                           \
    static constexpr auto fields() { return std::make_tuple(__VA_ARGS__); }   \
  }

using RC = RecoveryContext;
// Keys marked always are written even at their zero value, e.g. raw_error as "" and command_path
// as null when absent.
LVC_SCHEMA(RecoveryContext, always("command_path", &RC::commandPath), omitted("server_id", &RC::serverId),
           omitted("tool_name", &RC::toolName), always("operation_kind", &RC::operationKind),
           omitted("cli_error_code", &RC::cliErrorCode), always("raw_error", &RC::rawError),
           omitted("call_stage", &RC::callStage), omitted("http_status", &RC::httpStatus),
           omitted("retry_after", &RC::retryAfter), omitted("trace_id", &RC::traceId),
           omitted("request_id", &RC::requestId), omitted("args_summary", &RC::argsSummary),
           always("fingerprint", &RC::fingerprint));
LVC_SCHEMA(Replay, omitted("server_id", &Replay::serverId), omitted("tool_name", &Replay::toolName),
           always("operation_kind", &Replay::operationKind), omitted("tool_args", &Replay::toolArgs),
           omitted("redacted_argv", &Replay::redactedArgv), omitted("redacted_command", &Replay::redactedCommand));
// replay is marked omitted, but a record held by value is never empty, so it is always written.
LVC_SCHEMA(LastError, always("event_id", &LastError::eventId), always("recorded_at", &LastError::recordedAt),
           always("context", &LastError::context), omitted("replay", &LastError::replay));
LVC_SCHEMA(DocSearchItem, always("title", &DocSearchItem::title), omitted("url", &DocSearchItem::url),
           omitted("desc", &DocSearchItem::desc));
LVC_SCHEMA(ToolCallRecord, omitted("server_id", &ToolCallRecord::serverId),
           omitted("tool_name", &ToolCallRecord::toolName), omitted("arguments", &ToolCallRecord::arguments));
LVC_SCHEMA(ToolResponseBlock, always("type", &ToolResponseBlock::type), omitted("text", &ToolResponseBlock::text));
LVC_SCHEMA(ToolResponse, omitted("is_error", &ToolResponse::isError), omitted("content", &ToolResponse::content));
using DS = DocSearch;
// Holds as well for DocSearch: has_more is always written, while request and response, being
// optional, really are dropped when absent.
LVC_SCHEMA(DocSearch, omitted("provider", &DS::provider), omitted("query", &DS::query), omitted("page", &DS::page),
           omitted("size", &DS::size), omitted("current_page", &DS::currentPage),
           omitted("total_count", &DS::totalCount), always("has_more", &DS::hasMore), omitted("status", &DS::status),
           omitted("error", &DS::error), omitted("request", &DS::request), omitted("response", &DS::response),
           omitted("items", &DS::items));
// A zero score is dropped, so builtin hits keep their 1.0 and unscored hits lose the key.
LVC_SCHEMA(KBHit, always("source", &KBHit::source), always("title", &KBHit::title), omitted("url", &KBHit::url),
           omitted("snippet", &KBHit::snippet), omitted("score", &KBHit::score));
LVC_SCHEMA(DocAction, always("action", &DocAction::action), omitted("reason", &DocAction::reason),
           omitted("source_title", &DocAction::sourceTitle), omitted("source_url", &DocAction::sourceUrl));
LVC_SCHEMA(KnowledgeRetrieval, always("kb_hits", &KnowledgeRetrieval::kbHits),
           always("doc_search", &KnowledgeRetrieval::docSearch));
using DH = DecisionHints;
LVC_SCHEMA(DecisionHints, always("retryable", &DH::retryable), always("permission_sensitive", &DH::permissionSensitive),
           always("auth_related", &DH::authRelated), always("resource_state_related", &DH::resourceStateRelated));
using RH = RuleHints;
LVC_SCHEMA(RuleHints, always("category", &RH::category), omitted("decision_owner", &RH::decisionOwner),
           always("confidence", &RH::confidence), always("safe_actions", &RH::safeActions),
           always("human_actions", &RH::humanActions), always("evidence", &RH::evidence),
           always("should_retry", &RH::shouldRetry), always("should_stop", &RH::shouldStop));
using PR = ProbeResult;
LVC_SCHEMA(ProbeResult, always("name", &PR::name), always("status", &PR::status), omitted("server_id", &PR::serverId),
           omitted("tool_name", &PR::toolName), omitted("args_summary", &PR::argsSummary),
           omitted("summary", &PR::summary), omitted("output", &PR::output), omitted("error", &PR::error));
using AP = AgentRoutePayload;
LVC_SCHEMA(AgentRoutePayload, always("event_id", &AP::eventId), always("context", &AP::context),
           always("replay", &AP::replay), always("raw_error", &AP::rawError), always("category", &AP::category),
           omitted("decision_owner", &AP::decisionOwner), always("confidence", &AP::confidence),
           always("should_retry", &AP::shouldRetry), always("should_stop", &AP::shouldStop),
           always("safe_actions", &AP::safeActions), omitted("doc_actions", &AP::docActions),
           always("kb_hits", &AP::kbHits), always("doc_search", &AP::docSearch),
           always("human_actions", &AP::humanActions), always("decision_hints", &AP::decisionHints),
           always("evidence", &AP::evidence), always("rule_hints", &AP::ruleHints),
           omitted("probe_results", &AP::probeResults));
// reasons is always written: [] for a route that is not required.
LVC_SCHEMA(AgentRoute, always("required", &AgentRoute::required), omitted("target", &AgentRoute::target),
           omitted("executor", &AgentRoute::executor), always("reasons", &AgentRoute::reasons),
           omitted("payload", &AgentRoute::payload));
using RP = RecoveryPlan;
LVC_SCHEMA(RecoveryPlan, always("category", &RP::category), omitted("decision_owner", &RP::decisionOwner),
           always("confidence", &RP::confidence), always("auto_actions", &RP::autoActions),
           always("safe_actions", &RP::safeActions), omitted("doc_actions", &RP::docActions),
           always("doc_search", &RP::docSearch), always("decision_hints", &RP::decisionHints),
           always("human_actions", &RP::humanActions), always("evidence", &RP::evidence),
           always("kb_hits", &RP::kbHits), always("should_retry", &RP::shouldRetry),
           always("should_stop", &RP::shouldStop), always("rule_hints", &RP::ruleHints),
           always("agent_route", &RP::agentRoute));
using RA = RecoveryAttempt;
LVC_SCHEMA(RecoveryAttempt, omitted("command_summary", &RA::commandSummary), omitted("result", &RA::result),
           omitted("error_summary", &RA::errorSummary), omitted("source", &RA::source));
using RX = RecoveryExecution;
LVC_SCHEMA(RecoveryExecution, omitted("actions", &RX::actions), omitted("attempts", &RX::attempts),
           omitted("result", &RX::result), omitted("error_summary", &RX::errorSummary));
using FH = FinalizeHint;
LVC_SCHEMA(FinalizeHint, always("required", &FH::required), omitted("command", &FH::command),
           omitted("execution_file_fields", &FH::executionFileFields),
           omitted("allowed_outcomes", &FH::allowedOutcomes));
using AT = AgentTask;
LVC_SCHEMA(AgentTask, always("goal", &AT::goal), always("why", &AT::why), omitted("must_read_refs", &AT::mustReadRefs),
           omitted("allowed_actions", &AT::allowedActions), omitted("forbidden_actions", &AT::forbiddenActions),
           omitted("stop_conditions", &AT::stopConditions), omitted("finalize_requirement", &AT::finalizeRequirement));
using RB = RecoveryBundle;
LVC_SCHEMA(RecoveryBundle, always("status", &RB::status), always("event_id", &RB::eventId),
           always("context", &RB::context), always("replay", &RB::replay), always("plan", &RB::plan),
           always("doc_search", &RB::docSearch), omitted("kb_hits", &RB::kbHits),
           omitted("doc_actions", &RB::docActions), omitted("human_actions", &RB::humanActions),
           omitted("probe_results", &RB::probeResults), always("agent_task", &RB::agentTask),
           always("finalize_hint", &RB::finalizeHint), omitted("analysis_error", &RB::analysisError));
using RE = RecoveryEvent;
LVC_SCHEMA(RecoveryEvent, always("event_id", &RE::eventId), always("phase", &RE::phase),
           always("recorded_at", &RE::recordedAt), omitted("context", &RE::context), omitted("replay", &RE::replay),
           omitted("plan", &RE::plan), omitted("bundle", &RE::bundle), omitted("execution", &RE::execution),
           omitted("outcome", &RE::outcome));
using EF = ExecutionFile;
// Unlike the other records, every key is written, even empty.
LVC_SCHEMA(ExecutionFile, always("action", &EF::action), always("actions", &EF::actions),
           always("attempt", &EF::attempt), always("attempts", &EF::attempts), always("result", &EF::result),
           always("error", &EF::error), always("error_summary", &EF::errorSummary));

#undef LVC_SCHEMA

// Traits that steer the encode, emptiness and decode templates into their optional and list
// branches.
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// ---- Encoding.

template <Record R>
OJ encodeRecord(const R& record);

// Records recurse into encodeRecord, absent optionals become null, lists become arrays of encoded
// elements, and anything else uses nlohmann's own conversion.
template <class T>
OJ encodeValue(const T& v) {
  if constexpr (Record<T>) {
    return encodeRecord(v);
  } else if constexpr (IsOptional<T>::value) {
    return v ? encodeValue(*v) : OJ(nullptr);
  } else if constexpr (IsVector<T>::value) {
    OJ list = OJ::array();
    for (const auto& e : v) list.push_back(encodeValue(e));
    return list;
  } else {
    return OJ(v);
  }
}

// What omit-when-empty leaves out: empty texts, zero numbers, false, absent or empty lists and maps,
// absent records. A record held by value is never empty.
template <class T>
bool isEmptyValue(const T& v) {
  if constexpr (Record<T>) {
    return false;
  } else if constexpr (IsOptional<T>::value) {
    // An optional list is empty when absent or present but empty; other optionals only when
    // absent, even if the held value is empty.
    if constexpr (IsVector<typename T::value_type>::value) return !v || v->empty();
    return !v.has_value();
  } else if constexpr (IsVector<T>::value || std::is_same_v<T, std::string>) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    // Only null or {} counts; an empty array is still written.
    return v.is_null() || (v.is_object() && v.empty());
  } else {
    // Numbers and bools compare with their default: 0, 0.0 or false.
    return v == T{};
  }
}

// Fills a fresh ordered object with a fold over the schema tuple, so output order follows the
// schema, not member order.
template <Record R>
OJ encodeRecord(const R& record) {
  OJ out = OJ::object();
  auto put = [&](const auto& field) {
    const auto& value = record.*(field.member);
    if (field.omitEmpty && isEmptyValue(value)) return;
    out[std::string(field.key)] = encodeValue(value);
  };
  std::apply([&](const auto&... fields) { (put(fields), ...); }, Schema<R>::fields());
  return out;
}

// ---- Decoding.

template <class T>
std::string typeName() {
  // Names used in mismatch messages. Optionals never get here because decodeValue unwraps them
  // first; any type not listed reports integer.
  if constexpr (Record<T>) return std::string(Schema<T>::name);
  if constexpr (IsVector<T>::value) return "list";
  if constexpr (std::is_same_v<T, std::string>) return "string";
  if constexpr (std::is_same_v<T, bool>) return "bool";
  if constexpr (std::is_same_v<T, double>) return "number";
  return "integer";
}

template <class T>
Problem mismatch(const OJ& v, const std::string& where) {
  // The message reads "json: cannot unmarshal", then json::describe's text for the value, then
  // "into field RecoveryContext.http_status of type integer" for a bad status.
  return "json: cannot unmarshal " + json::describe(v) + " into field " + where + " of type " + typeName<T>();
}

template <Record R>
Problem decodeRecordInto(const OJ& object, R& out, const std::string& where);

// Strict kinds: strings and bools need the same JSON kind, doubles take any number, and integers
// must be integral, so 3.0 is rejected. An unsigned value above INT64_MAX is rejected rather than
// wrapped.
template <class T>
Problem decodeScalar(const OJ& v, T& out, const std::string& where) {
  bool fits = false;
  if constexpr (std::is_same_v<T, std::string>) {
    fits = v.is_string();
  } else if constexpr (std::is_same_v<T, bool>) {
    fits = v.is_boolean();
  } else if constexpr (std::is_same_v<T, double>) {
    fits = v.is_number();
  } else {
    fits = v.is_number_integer() &&
           (!v.is_number_unsigned() || v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX));
  }
  if (!fits) return mismatch<T>(v, where);
  out = v.get<T>();
  return {};
}

// Null leaves a value as it is and makes an optional value or a map absent.
template <class T>
Problem decodeValue(const OJ& v, T& out, const std::string& where) {
  // Null makes the optional absent; otherwise the inner value is decoded into a fresh default and
  // stored only on success.
  if constexpr (IsOptional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    typename T::value_type inner{};
    if (auto p = decodeValue(v, inner, where)) return p;
    out = std::move(inner);
    return {};
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    // Any JSON, null included, is copied into the plain map.
    out = nlohmann::json(v);
    return {};
  } else {
    // Null leaves a plain value untouched, which for a fresh record means its default.
    if (v.is_null()) return {};
    if constexpr (Record<T>) {
      if (!v.is_object()) return mismatch<T>(v, where);
      return decodeRecordInto(v, out, where);
    } else if constexpr (IsVector<T>::value) {
      if (!v.is_array()) return mismatch<T>(v, where);
      // Elements decode into fresh defaults; the path carries no index, so an error names only the
      // list field.
      out.clear();
      for (const OJ& e : v) {
        typename T::value_type item{};
        if (auto p = decodeValue(e, item, where)) return p;
        out.push_back(std::move(item));
      }
      return {};
    } else {
      return decodeScalar(v, out, where);
    }
  }
}

// The member for key: the exact name first, then the first that differs only in ASCII case.
template <Record R>
Problem decodeMember(const std::string& key, const OJ& value, R& out, const std::string& where, bool& matched) {
  // The key is tried against every member by a fold over the schema, and matched stops after the
  // first hit. Of two members differing only in case, the exact one wins; otherwise the first in
  // schema order does. A key matching nothing returns no problem, so unknown keys are ignored.
  Problem problem;
  auto attempt = [&](bool fold) {
    auto one = [&](const auto& field) {
      if (matched || !(fold ? json::equalFoldASCII(field.key, key) : field.key == key)) return;
      matched = true;
      problem = decodeValue(value, out.*(field.member), where + "." + std::string(field.key));
    };
    std::apply([&](const auto&... fields) { (one(fields), ...); }, Schema<R>::fields());
  };
  attempt(false);
  if (!matched) attempt(true);
  return problem;
}

template <Record R>
Problem decodeRecordInto(const OJ& object, R& out, const std::string& where) {
  // Keys are applied in the object's order, and decoding stops at the first problem; fromJson then
  // discards the partly filled record.
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool matched = false;
    if (auto p = decodeMember(it.key(), it.value(), out, where, matched)) return p;
  }
  return {};
}

}  // namespace

template <class R>
nlohmann::ordered_json toJson(const R& record) {
  return encodeRecord(record);
}

template <class R>
std::expected<R, std::string> fromJson(const nlohmann::ordered_json& value) {
  // Starts from a default record, so missing keys keep their defaults and a top-level null yields
  // a default record.
  R record{};
  if (auto p = decodeValue(value, record, std::string(Schema<R>::name))) return std::unexpected(*p);
  return record;
}

template <class R>
std::string encodeCompact(const R& record) {
  // Compact form: no indentation, HTML-escaped, no trailing newline.
  return json::encode(toJson(record), {.indent = 0, .escapeHTML = true, .trailingNewline = false});
}

template <class R>
std::expected<R, std::string> decodeText(std::string_view text) {
  // A parse error from json::parseDocument is passed through as the error text.
  auto document = json::parseDocument(text);
  if (!document) return std::unexpected(document.error());
  return fromJson<R>(*document);
}

// The templates are defined only here, so only the records instantiated below convert on their
// own; others, such as DecisionHints or RuleHints, convert only as members.
#define LVC_RECORD_JSON(Type)                                                         \
  template nlohmann::ordered_json toJson<Type>(const Type&);                         \
  template std::expected<Type, std::string> fromJson<Type>(const nlohmann::ordered_json&); \
  template std::string encodeCompact<Type>(const Type&);                             \
  template std::expected<Type, std::string> decodeText<Type>(std::string_view)

LVC_RECORD_JSON(RecoveryContext);
LVC_RECORD_JSON(Replay);
LVC_RECORD_JSON(LastError);
LVC_RECORD_JSON(DocSearch);
LVC_RECORD_JSON(KBHit);
LVC_RECORD_JSON(DocAction);
LVC_RECORD_JSON(ProbeResult);
LVC_RECORD_JSON(AgentRoute);
LVC_RECORD_JSON(RecoveryPlan);
LVC_RECORD_JSON(RecoveryAttempt);
LVC_RECORD_JSON(RecoveryExecution);
LVC_RECORD_JSON(FinalizeHint);
LVC_RECORD_JSON(AgentTask);
LVC_RECORD_JSON(RecoveryBundle);
LVC_RECORD_JSON(RecoveryEvent);
LVC_RECORD_JSON(ExecutionFile);

#undef LVC_RECORD_JSON

}  // namespace lvc::recovery
