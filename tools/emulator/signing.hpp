#pragma once
// Verifies request signatures the way the service does, independently of the client's signer.
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "emulator/answer.hpp"
#include "emulator/config.hpp"
#include "emulator/state/tokens.hpp"

namespace lvc::emulator {

enum class Family { Enterprise, Library, Personal, Token, Unknown };

Family family_of(std::string_view path);

// Names besides `sign` that the MAC leaves out for this path.
std::set<std::string> unsigned_names(std::string_view path);

// Base64 HMAC-SHA1 over the non-empty values of the non-excluded names in name order, "\n"-joined.
// `sign` is always left out.
std::string signature(const Params& params, const std::string& secret,
                      const std::set<std::string>& exclude);

// Who a verified request speaks for: the member (personal) or the library (library family).
struct Caller {
  std::optional<Member> member;
  const Library* library = nullptr;
};

struct AuthHeaders {
  std::string authorization;
  std::string auth_type;
};

// Checks identity and signature for the path's family; a failure is the service's error answer.
std::expected<Caller, Answer> verify_request(const Config& config, const TokenStore& tokens, std::string_view path,
                                             std::string_view method, const Params& params,
                                             const AuthHeaders& headers);

}  // namespace lvc::emulator
