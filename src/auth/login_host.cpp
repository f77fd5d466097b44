/*
 * Compares service addresses by their service keys and marks the "login belongs to another
 * address" auth error with a reason, so that callers can tell that error from other auth failures.
 */
#include "auth/login_host.hpp"

#include "errors/error.hpp"
#include "velora/transport/http_client.hpp"

namespace lvc::auth {
namespace {

constexpr const char* kHostMismatchReason = "login_host_mismatch";

}  // namespace

bool sameService(std::string_view a, std::string_view b) { return velora::serviceKey(a) == velora::serviceKey(b); }

Err notLoggedInFor(const std::string& apiHost) {
  return errors::newAuth("未登录 " + velora::displayAddress(apiHost) +
                             ": 已保存的登录属于其他服务地址，请运行 lvc auth login 登录该地址",
                         {errors::withReason(kHostMismatchReason)});
}

// True only when an errors::Error found in err carries exactly that reason.
bool isNotLoggedInFor(const Err& err) {
  const auto* e = findError<errors::Error>(err);
  return e != nullptr && e->reason == kHostMismatchReason;
}

}  // namespace lvc::auth
