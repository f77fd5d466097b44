#include <fmt/format.h>

#include <initializer_list>
#include <limits>

#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"

namespace lvc::cmdkit {
namespace {

using Limits = std::numeric_limits<std::int64_t>;

// The flag under name when it has the wanted kind, else the error a typed flag reader gives.
Result<const cli::Flag*> typedFlag(const cli::Command& cmd, std::string_view name,
                                   std::initializer_list<cli::FlagKind> kinds) {
  const cli::Flag* flag = cmd.lookupFlag(name);
  if (flag == nullptr) return fail(plainError(fmt::format("flag accessed but not defined: {}", name)));
  for (cli::FlagKind kind : kinds) {
    if (flag->kind() == kind) return flag;
  }
  return fail(plainError(
      fmt::format("trying to get {} value of flag of type {}", cli::kindName(*kinds.begin()), flag->typeName())));
}

Status checkInSet(std::string_view name, const std::string& value, const std::vector<std::string>& allowed) {
  for (const std::string& a : allowed) {
    if (a == value) return nullptr;
  }
  return errors::NewValidation(
      fmt::format("--{} 的值 {} 不合法，允许值: {}", name, quote(value), fmt::join(allowed, ", ")));
}

}  // namespace

Result<std::string> getStringFlagInSet(const cli::Command& cmd, std::string_view name,
                                       const std::vector<std::string>& allowed) {
  auto flag = typedFlag(cmd, name, {cli::FlagKind::String});
  if (!flag) return fail(flag.error());
  const std::string& value = (*flag)->stringValue();
  if (value.empty()) return value;
  if (Err e = checkInSet(name, value, allowed)) return fail(e);
  return value;
}

Status checkStringFlagInSet(const cli::Command& cmd, std::string_view name, const std::vector<std::string>& allowed) {
  if (!cmd.flagChanged(name)) return nullptr;
  auto flag = typedFlag(cmd, name, {cli::FlagKind::String});
  if (!flag) return flag.error();
  return checkInSet(name, (*flag)->stringValue(), allowed);
}

Status checkIntFlagInRange(const cli::Command& cmd, std::string_view name, std::int64_t min, std::int64_t max) {
  auto flag = typedFlag(cmd, name, {cli::FlagKind::Int64, cli::FlagKind::Int});
  if (!flag) return flag.error();
  if (!(*flag)->changed()) return nullptr;
  const cli::Flag& f = **flag;
  std::int64_t value = f.kind() == cli::FlagKind::Int ? f.intValue() : f.int64Value();
  return checkRange(name, value, min, max);
}

Status checkRange(std::string_view name, std::int64_t value, std::int64_t min, std::int64_t max) {
  if (min <= value && value <= max) return nullptr;
  return errors::NewValidation(fmt::format("--{} 的值 {} 超出允许范围 {}", name, value, formatRange(min, max)));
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
