#pragma once
// What the library file commands share: the group's library flags, the call of one library operation
// with the library's own credentials, and the checks several of them make.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/command_kit.hpp"
#include "cli/command.hpp"
#include "errors/err.hpp"
#include "velora/api/clients.hpp"
#include "velora/api/enterprise_operations.hpp"
#include "velora/transport/params.hpp"

namespace lvc::app::entfile {

using velora::LibraryFileOp;

// Calls the library file operation with params and prints its answer as received.
Status callAndPrint(Session& s, velora::OrgClient& client, velora::LibraryFileOp op, const velora::ParamMap& params);
// The usual run: the library client first (its failure ends the command), then the call.
Status openAndCall(Session& s, velora::LibraryFileOp op, const velora::ParamMap& params);
// The run of a command that only passes its parameter flags on to one operation.
inline auto passOn(velora::LibraryFileOp op) {
  return [op](Session& s, const ServiceOptions& o) { return openAndCall(s, op, o.send.values()); };
}
// The library paths among params (by parameter name) that must pass validateFullpath, and the "|"
// lists that must pass validateFullpaths.
struct PathChecks {
  std::vector<const char*> single;
  std::vector<const char*> lists;
};
Status validatePaths(const velora::ParamMap& params, const PathChecks& checks);
// As passOn, with the paths checked after the client is obtained.
inline auto passOnValidated(velora::LibraryFileOp op, PathChecks checks) {
  return [op, checks = std::move(checks)](Session& s, const ServiceOptions& o) -> Status {
    auto client = s.orgClient();
    if (!client) return client.error();
    const velora::ParamMap params = o.send.values();
    LVC_TRY(validatePaths(params, checks));
    return callAndPrint(s, *client, op, params);
  };
}

// Paging checks with the value in the message: plain errors (ls, recycle) or validation errors (search).
Status checkPage(int start, int size, bool asValidation);

// A listing by pages: --start (sent when above 0) and --size (always sent).
struct PageOptions : ServiceOptions {
  int start = 0, size = 0;
};
void declarePage(PageOptions& o);
// The run of a listing: the client, then the paging checks as plain errors, then the call.
inline auto passOnPage(velora::LibraryFileOp op) {
  return [op](Session& s, const PageOptions& o) -> Status {
    auto client = s.orgClient();
    if (!client) return client.error();
    LVC_TRY(checkPage(o.start, o.size, false));
    return callAndPrint(s, *client, op, o.send.values());
  };
}

// The operator flags most writes carry: --op-id and --op-name, sent when not empty.
void declareOperator(ServiceOptions& o, const char* idUsage = "操作者ID", const char* nameUsage = "操作者名称");

}  // namespace lvc::app::entfile
