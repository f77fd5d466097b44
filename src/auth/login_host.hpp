#pragma once
// Logins are bound to the service address they were obtained from, so that a command aimed at another
// address (a .env in the working directory, a mistyped variable) never sends them there.
#include <string>
#include <string_view>

#include "errors/err.hpp"

namespace lvc::auth {

// Two service addresses name the same service: their keys (velora::serviceKey) are equal.
bool sameService(std::string_view a, std::string_view b);
// The auth error of a command aimed at a service the stored login does not belong to.
Err notLoggedInFor(const std::string& apiHost);
bool isNotLoggedInFor(const Err& err);

}  // namespace lvc::auth
