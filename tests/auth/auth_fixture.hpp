#pragma once
// A scratch config directory with the default keychain settings and a fixed machine address; a pinned zone.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "keychain/env_guard.hpp"
#include "keychain/file_vault.hpp"
#include "security/mac_address.hpp"
#include "support/test_support.hpp"

namespace lvc::auth::testing {

// Pins the local zone for one scope (POSIX zone texts need no zone database).
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) : env_("TZ", tz) { ::tzset(); }
  ~ZoneGuard() { ::tzset(); }

 private:
  keychain::testing::EnvGuard env_;
};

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
  keychain::testing::EnvGuard backend_{keychain::kBackendVariable, std::nullopt};
  keychain::testing::EnvGuard service_{keychain::kServiceVariable, std::nullopt};
  keychain::FileVault vault_{tmp_.path()};
};

}  // namespace lvc::auth::testing
