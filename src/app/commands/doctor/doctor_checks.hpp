#pragma once
// The checks of `doctor`, each turning what it finds (failures included) into one result.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/diagnostics/timing.hpp"
#include "auth/token_data.hpp"
#include "errors/err.hpp"
#include "velora/transport/http_client.hpp"

namespace lvc::app::doctor {

inline constexpr const char* kPass = "pass";
inline constexpr const char* kWarn = "warn";
inline constexpr const char* kFail = "fail";

struct CheckResult {
  std::string name;
  std::string status;  // kPass, kWarn or kFail
  std::string message;
  std::string hint;                 // left out when empty
  nlohmann::ordered_json detail;    // left out when null

  // name, status, message, then hint and detail when set.
  nlohmann::ordered_json toJSON() const;
};

// The stored login (or why it could not be read) and the store that holds it.
CheckResult checkAuth(const Result<std::optional<auth::TokenData>>& login, const std::string& store,
                      bool hideLoginHints);
// A HEAD request to the service address; any answer counts as reachable.
// Through a client made with the run's options (gate, cancellation) and the time limit given.
CheckResult checkNetwork(const std::string& host, std::chrono::seconds timeout, velora::HttpOptions options);
// The files below the cache root and the tool-catalogue snapshots of the default partition.
CheckResult checkCache();
// The latest release against the running program's version.
CheckResult checkVersion(const std::string& currentVersion, velora::RequestGate gate);
// The latest performance report, when one loads.
CheckResult checkPerf(const Result<PerfReport>& report);

// "v0.0.0" for an empty version, "v" in front of one that starts with a digit, else as it is.
std::string displayVersion(const std::string& version);
// The report's time in the local zone as "YYYY-MM-DD HH:MM"; the text as it is when it is not a time.
std::string localMinute(const std::string& rfc3339);

}  // namespace lvc::app::doctor
