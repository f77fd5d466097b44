#pragma once
#include <map>
#include <string>

namespace lvc::app {

// agent id, source, scenario code and the LVC_AGENT/TRACE/SESSION/MESSAGE variables.
std::map<std::string, std::string> resolveIdentityHeaders(const std::string& configDir);

}  // namespace lvc::app
