#pragma once
// The agent's execution file, older forms included, read into the execution a finalized event records.
#include <string_view>

#include "errors/err.hpp"
#include "recovery/records.hpp"

namespace lvc::recovery {

// Failures read "解析恢复执行详情失败: <reason>".
Result<RecoveryExecution> decodeRecoveryExecution(std::string_view text);

}  // namespace lvc::recovery
