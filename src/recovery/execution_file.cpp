/*
 * Decodes an execution file into a RecoveryExecution: actions come from the list or else a single
 * action, texts are trimmed, error stands in for a blank error_summary, and attempts come from a
 * list, an integer count or the older attempt field. Every failure is wrapped under one parse
 * message.
 */
#include "recovery/execution_file.hpp"

#include "recovery/records_json.hpp"
#include "text/text.hpp"

namespace lvc::recovery {
namespace {

constexpr const char* kParseFailed = "解析恢复执行详情失败";
// An older-form count makes that many records; a count beyond any real run is refused, not allocated.
constexpr std::int64_t kMaxLegacyAttempts = 1000;

Err parseFailure(const std::string& reason) { return wrapError(kParseFailed, plainError(reason)); }

std::string trimmed(const std::string& s) { return std::string(text::trim(s)); }

// count equal attempts in the older form, summarised from the actions.
std::vector<RecoveryAttempt> legacyRecoveryAttempts(std::int64_t count, const std::vector<std::string>& actions,
                                                    const std::string& result, const std::string& errorSummary) {
  std::string summary;
  // Joins with commas, e.g. {"retry", "login"} gives "retry, login".
  for (const auto& a : actions) summary += (summary.empty() ? "" : ", ") + a;
  summary = trimmed(summary);
  if (summary.empty()) summary = "legacy execution attempt";
  std::vector<RecoveryAttempt> out;
  for (std::int64_t i = 0; i < count; ++i) out.push_back({summary, result, errorSummary, "legacy_execution_file"});
  return out;
}

Result<std::vector<RecoveryAttempt>> legacyAttemptsOf(std::int64_t count, const RecoveryExecution& e) {
  // A negative count passes this check, and the loop below then makes no records.
  if (count > kMaxLegacyAttempts) {
    return fail(parseFailure("attempts " + std::to_string(count) + " exceeds " + std::to_string(kMaxLegacyAttempts)));
  }
  return legacyRecoveryAttempts(count, items(e.actions), e.result, e.errorSummary);
}

// A list of attempts, or a count of older-form ones; null means none.
Result<std::vector<RecoveryAttempt>> decodeRecoveryAttempts(const nlohmann::json& raw, const RecoveryExecution& e) {
  if (raw.is_null()) return std::vector<RecoveryAttempt>{};
  if (raw.is_array()) {
    std::vector<RecoveryAttempt> out;
    for (const auto& item : raw) {
      // Each element is handed to fromJson as an ordered_json copy.
      auto attempt = fromJson<RecoveryAttempt>(nlohmann::ordered_json(item));
      if (!attempt) return fail(parseFailure(attempt.error()));
      out.push_back(std::move(*attempt));
    }
    return out;
  }
  // Floats, strings, booleans and objects are refused with a message shaped like a JSON unmarshal
  // error.
  if (!raw.is_number_integer()) {
    return fail(parseFailure("json: cannot unmarshal " + std::string(raw.type_name()) + " into attempts of type integer"));
  }
  return legacyAttemptsOf(raw.get<std::int64_t>(), e);
}

}  // namespace

Result<RecoveryExecution> decodeRecoveryExecution(std::string_view textValue) {
  auto file = decodeText<ExecutionFile>(textValue);
  if (!file) return fail(parseFailure(file.error()));
  RecoveryExecution execution;
  execution.actions = items(file->actions);
  // The single action is used only when the list is empty and the action is not blank.
  if (items(file->actions).empty() && !text::isBlank(file->action)) {
    execution.actions = std::vector<std::string>{trimmed(file->action)};
  }
  execution.result = trimmed(file->result);
  execution.errorSummary = trimmed(file->errorSummary);
  if (execution.errorSummary.empty()) execution.errorSummary = trimmed(file->error);
  // execution already holds the actions, result and summary here, which any legacy records copy.
  auto attempts = decodeRecoveryAttempts(file->attempts, execution);
  if (!attempts) return fail(attempts.error());
  // The older attempt field applies only when attempts gave nothing, e.g. null attempts with
  // attempt 2 yields two identical records.
  if (attempts->empty() && file->attempt > 0) {
    attempts = legacyAttemptsOf(file->attempt, execution);
    if (!attempts) return fail(attempts.error());
  }
  if (!attempts->empty()) execution.attempts = std::move(*attempts);
  return execution;
}

}  // namespace lvc::recovery
