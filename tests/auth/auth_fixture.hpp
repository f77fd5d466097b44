#pragma once
// A scratch config directory with the default keychain settings and a fixed machine address.
#include <gtest/gtest.h>

#include <string>

#include "keychain/file_vault.hpp"
#include "security/mac_address.hpp"
#include "support/env_guard.hpp"
#include "support/test_support.hpp"

namespace lvc::auth::testing {

inline constexpr const char* kTestMAC = "3c:22:fb:0a:0b:0c";

class ConfigDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    security::setMACSource([]() -> Result<std::string> { return std::string(kTestMAC); });
  }
  void TearDown() override { security::setMACSource(nullptr); }

  const std::string& dir() const { return tmp_.path(); }
  std::string file(const std::string& name) const { return dir() + "/" + name; }
  std::string stored(const char* account) const { return vault_.get(keychain::serviceName(), account); }
  std::string valueFile(const char* account) const { return vault_.valuePath(keychain::serviceName(), account); }

  testsupport::TempDir tmp_{"lvc-auth"};
  testsupport::EnvGuard backend_{keychain::kBackendVariable, std::nullopt};
  // No session bus: the default store here is the vault, never the keyring of whoever runs the tests.
  testsupport::EnvGuard bus_{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  testsupport::EnvGuard service_{keychain::kServiceVariable, std::nullopt};
  keychain::FileVault vault_{tmp_.path()};
};

}  // namespace lvc::auth::testing
