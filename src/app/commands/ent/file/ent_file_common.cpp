/*
 * Implements the steps the library file commands share: calling one operation and printing its
 * answer, opening the session's library client before that, checking path parameters, checking
 * paging values, and declaring the paging and operator flags. The header's passOn helpers put
 * these steps in the order client, checks, call.
 */
#include "app/commands/ent/file/ent_file_common.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/report/output_entry.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "velora/api/enterprise_operations.hpp"

namespace lvc::app::entfile {
namespace {

// Returns null when name was not sent. validatePaths then skips that parameter instead of checking
// an empty value.
const std::string* paramOf(const velora::ParamMap& params, const char* name) {
  auto it = params.find(name);
  return it == params.end() ? nullptr : &it->second;
}

}  // namespace

Status callAndPrint(Session& s, velora::OrgClient& client, velora::LibraryFileOp op, const velora::ParamMap& params) {
  auto result = velora::callLibraryFile(client, op, params);
  if (!result) return result.error();
  return s.print(std::move(*result));
}

Status openAndCall(Session& s, velora::LibraryFileOp op, const velora::ParamMap& params) {
  auto client = s.orgClient();
  if (!client) return client.error();
  return callAndPrint(s, *client, op, params);
}

Status validatePaths(const velora::ParamMap& params, const PathChecks& checks) {
  for (const char* name : checks.single) {
    // The first failing path ends validation and its error is returned. All single paths are
    // checked before any list.
    if (const std::string* path = paramOf(params, name)) LVC_TRY(cmdkit::validateFullpath(*path));
  }
  for (const char* name : checks.lists) {
    if (const std::string* paths = paramOf(params, name)) LVC_TRY(cmdkit::validateFullpaths(*paths));
  }
  return nullptr;
}

Status checkPage(int start, int size, bool asValidation) {
  auto failure = [asValidation](const std::string& message) {
    return asValidation ? errors::newValidation(message) : plainError(message);
  };
  if (start < 0) return failure(fmt::format("--start 必须是0或正整数, 当前值: {}", start));
  if (size <= 0) return failure(fmt::format("--size 必须是大于0的整数, 当前值: {}", size));
  return nullptr;
}

void declarePage(PageOptions& o) {
  o.send.integer("start", 0, "开始位置", &o.start);
  o.send.integer("size", 100, "返回条数", &o.size).always();
}

void declareOperator(ServiceOptions& o, const char* idUsage, const char* nameUsage) {
  o.send.text("op-id", "", idUsage);
  o.send.text("op-name", "", nameUsage);
}

}  // namespace lvc::app::entfile
