#pragma once
// A test suite against one emulator: the program runs in its own sandbox pointed at it, with the
// emulator's user client, and the emulator's request log at hand.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/harness.hpp"
#include "support/emulator_process.hpp"

namespace lvc::e2e {

using testsupport::EmulatorProcess;

class EmulatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { emulator_ = std::make_unique<EmulatorProcess>(); }
  static void TearDownTestSuite() { emulator_.reset(); }
  void SetUp() override {
    ASSERT_FALSE(emulator_->baseURL().empty());
    sb_.env["VELORA_API_HOST"] = emulator_->baseURL();
    sb_.env["VELORA_USER_CLIENT_ID"] = "emu-user-client-id";
    sb_.env["VELORA_USER_CLIENT_SECRET"] = "emu-user-client-secret";
  }

  // The emulator's default account, with further arguments after the credentials.
  RunResult login(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"auth", "login", "-u", "emu", "-p", "emu-password"};
    args.insert(args.end(), extra.begin(), extra.end());
    return sb_.run(args);
  }
  RunResult file(std::vector<std::string> args) {
    args.insert(args.begin(), "file");
    return sb_.run(args);
  }
  static nlohmann::json parse(const std::string& text) { return nlohmann::json::parse(text, nullptr, false); }
  // The logged requests on a path, oldest first.
  static std::vector<nlohmann::json> requestsTo(const std::string& path) {
    std::vector<nlohmann::json> out;
    const nlohmann::json log = emulator_->requests();
    for (const auto& r : log["requests"]) {
      if (r["path"] == path) out.push_back(r);
    }
    return out;
  }
  static size_t requestCount() { return emulator_->requests()["requests"].size(); }

  static inline std::unique_ptr<EmulatorProcess> emulator_;
  Sandbox sb_;
};

// Logged in before each test, with an empty request log.
class LoggedInTest : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    auto r = login();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    emulator_->clearRequests();
  }
};

}  // namespace lvc::e2e
