#pragma once
// The parameters of one service call; std::map keeps names in byte order, which the signature relies on.
#include <map>
#include <string>

namespace lvc::velora {

using ParamMap = std::map<std::string, std::string>;

}  // namespace lvc::velora
