#pragma once
// What the enterprise commands share: the call with the enterprise application's credentials, the
// fixed success line of writes, and the checks several of them make.
#include <string>

#include "app/commands/command_kit.hpp"
#include "cli/command.hpp"
#include "errors/err.hpp"
#include "velora/api/clients.hpp"
#include "velora/api/enterprise_operations.hpp"
#include "velora/transport/params.hpp"

namespace lvc::app::ent {

using velora::EnterpriseOp;

// Calls the enterprise operation with params (as its named argument or its options, as
// the operation takes them) and prints the answer; an answer of nothing prints the success line.
Status callAndPrint(Session& s, velora::Client& client, velora::EnterpriseOp op, const velora::ParamMap& params);

// The run of a command that only passes its parameter flags on.
inline auto passOn(velora::EnterpriseOp op) {
  return [op](Session& s, const ServiceOptions& o) {
    velora::Client client = s.entClient();
    return callAndPrint(s, client, op, o.send.values());
  };
}

// Paging checks, each a validation error; most commands test the start first, member list the size.
Status checkStart(int start);
Status checkSize(int size);
Status checkStartThenSize(int start, int size);
// A non-empty member name of CJK ideographs, ASCII letters, digits, "_" and "-".
Status checkMemberName(const std::string& name);
// A non-empty mainland mobile number.
Status checkMobile(const std::string& phone);
// A non-empty e-mail address.
Status checkEmail(const std::string& email);
// A value that must hold more than white space: a plain error "参数 --<flag> 不能为空".
Status checkNotBlank(const char* flag, const std::string& value);
// A non-empty role id must be an integer.
Status checkRoleId(const std::string& roleId);

}  // namespace lvc::app::ent
