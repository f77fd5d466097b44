/*
 * Range checks for integer flags, reporting validation errors whose messages show the allowed
 * range. A bound equal to the int64 extreme is shown as open.
 */
#include <fmt/format.h>

#include <limits>

#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"

namespace lvc::cmdkit {
namespace {

using Limits = std::numeric_limits<std::int64_t>;

}  // namespace

std::function<Err(const std::string&)> rejectedAsInvalid(std::string message) {
  return [message = std::move(message)](const std::string&) { return errors::newValidation(message); };
}

Status checkIntFlagInRange(const cli::Flag& flag, std::int64_t min, std::int64_t max) {
  // A flag not given on the command line passes, whatever its default.
  if (!flag.changed()) return nullptr;
  // Int flags are read through intValue and every other kind through int64Value.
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
  // formatRange(0, int64 max) gives ">= 0", and formatRange(1, 5) gives "[1, 5]".
  if (anyMin && anyMax) return "(任意整数)";
  if (anyMin) return fmt::format("<= {}", max);
  if (anyMax) return fmt::format(">= {}", min);
  return fmt::format("[{}, {}]", min, max);
}

}  // namespace lvc::cmdkit
