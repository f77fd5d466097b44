#include <stdexcept>
#include <algorithm>
#include <fmt/format.h>

#include <initializer_list>
#include <limits>

#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"

namespace lvc::cmdkit {
namespace {

using Limits = std::numeric_limits<std::int64_t>;

Status checkInSet(std::string_view name, const std::string& value, const std::vector<std::string>& allowed) {
  for (const std::string& a : allowed) {
    if (a == value) return nullptr;
  }
  return errors::newValidation(
      fmt::format("--{} 的值 {} 不合法，允许值: {}", name, quote(value), fmt::join(allowed, ", ")));
}

}  // namespace

const std::vector<std::string>& declaredValues(const cli::Flag& flag) {
  if (flag.allowedValues().empty()) throw std::logic_error("flag --" + flag.name() + " declares no allowed values");
  return flag.allowedValues();
}

Result<std::string> getStringFlagInSet(const cli::Flag& flag) {
  const std::string& value = flag.stringValue();
  if (value.empty()) return value;
  if (Err e = checkInSet(flag.name(), value, declaredValues(flag))) return fail(e);
  return value;
}

Status checkStringFlagInSet(const cli::Flag& flag) {
  if (!flag.changed()) return nullptr;
  return checkInSet(flag.name(), flag.stringValue(), declaredValues(flag));
}

bool isDeclaredValue(const cli::Flag& flag, std::string_view value) {
  const auto& allowed = declaredValues(flag);
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

Status checkIntFlagInRange(const cli::Flag& flag, std::int64_t min, std::int64_t max) {
  if (!flag.changed()) return nullptr;
  std::int64_t value = flag.kind() == cli::FlagKind::Int ? flag.intValue() : flag.int64Value();
  return checkRange(flag.name(), value, min, max);
}

Status checkRange(std::string_view name, std::int64_t value, std::int64_t min, std::int64_t max) {
  if (min <= value && value <= max) return nullptr;
  return errors::newValidation(fmt::format("--{} 的值 {} 超出允许范围 {}", name, value, formatRange(min, max)));
}

std::string formatRange(std::int64_t min, std::int64_t max) {
  bool anyMin = min == Limits::min();
  bool anyMax = max == Limits::max();
  if (anyMin && anyMax) return "(任意整数)";
  if (anyMin) return fmt::format("<= {}", max);
  if (anyMax) return fmt::format(">= {}", min);
  return fmt::format("[{}, {}]", min, max);
}

}  // namespace lvc::cmdkit
