/*
 * Validates the link time flags --deadline and --startline and reports each failure as a
 * validation error with its own message.
 */
#include <fmt/format.h>

#include "cmdkit/cmdkit.hpp"
#include "cmdkit/text_parts.hpp"
#include "errors/error.hpp"
#include "text/text.hpp"

namespace lvc::cmdkit {
namespace {

// Day, week, month and year units, accepted in either case.
bool isDurationUnit(char last) {
  switch (last) {
    case 'd':
    case 'D':
    case 'w':
    case 'W':
    case 'm':
    case 'M':
    case 'y':
    case 'Y': return true;
    default: return false;
  }
}

}  // namespace

// The service converts the unit itself, so a valid value is sent unchanged.
Status validateDeadline(std::string_view value) {
  // Empty, -1 and any integer pass as given. "2d" passes because "2" parses. "d" alone fails the
  // size check, and "xd" fails the number check.
  if (value.empty() || value == "-1" || text::parseInt64(value)) return nullptr;
  if (value.size() < 2 || !isDurationUnit(value.back())) {
    return errors::newValidation(
        fmt::format("--deadline 的值 {} 不合法，支持: 时间戳(秒)或字符串(如2d/1w/1m/1y), -1永不失效", quote(value)));
  }
  if (!text::parseInt64(value.substr(0, value.size() - 1))) {
    return errors::newValidation(fmt::format("--deadline 的值 {} 不合法，单位前必须是纯数字", quote(value)));
  }
  return nullptr;
}

Status validateStartline(std::string_view value) {
  if (value.empty()) return nullptr;
  auto seconds = text::parseInt64(value);
  // Only a positive timestamp passes, so 0 and negative values are rejected.
  if (seconds && *seconds > 0) return nullptr;
  return errors::newValidation(fmt::format("--startline 的值 {} 不合法，必须是正整数时间戳(秒)", quote(value)));
}

}  // namespace lvc::cmdkit
