#pragma once
// The local service emulator as a child process on a free loopback port, with its test controls
// (request log, fault injection). One instance per test suite is enough.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/emulator_child.hpp"

extern char** environ;

namespace lvc::testsupport {

class EmulatorProcess {
 public:
  explicit EmulatorProcess(const std::vector<std::string>& extraArgs = {}) : child_(environ, extraArgs) {}

  // Empty when the emulator did not start; fixtures assert on it.
  std::string baseURL() const { return child_.baseURL(); }

  nlohmann::json requests() const {
    auto res = control().Get("/__emulator/requests");
    if (!res || res->status != 200) return nlohmann::json::object();
    return nlohmann::json::parse(res->body, nullptr, false);
  }
  void clearRequests() const { control().Delete("/__emulator/requests"); }
  // POST /__emulator/tokens: token lifetimes and revocations.
  void changeTokens(const nlohmann::json& change) const {
    control().Post("/__emulator/tokens", change.dump(), "application/json");
  }
  // GET /__emulator/tokens: the live access and refresh tokens.
  nlohmann::json tokens() const {
    auto res = control().Get("/__emulator/tokens");
    if (!res || res->status != 200) return nlohmann::json::object();
    return nlohmann::json::parse(res->body, nullptr, false);
  }
  void addFault(const nlohmann::json& fault) const {
    control().Post("/__emulator/faults", fault.dump(), "application/json");
  }
  void clearFaults() const { control().Delete("/__emulator/faults"); }
  // POST /__emulator/generated: count generated files in a folder of a library; false when refused.
  bool generateFolder(std::int64_t mountId, const std::string& folder, std::int64_t count) const {
    auto res = control().Post("/__emulator/generated",
                              nlohmann::json{{"mount_id", mountId}, {"folder", folder}, {"count", count}}.dump(),
                              "application/json");
    return res && res->status == 200;
  }

 private:
  httplib::Client control() const { return httplib::Client(child_.baseURL()); }

  EmulatorChild child_;
};

}  // namespace lvc::testsupport
