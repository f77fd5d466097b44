/*
 * Checks openKeychain, which picks a backend from kBackendVariable and returns a keychain rooted
 * under the given config directory. The fixture unsets the session bus address, so no desktop
 * keyring can be reached. Each accepted setting in these tests then ends up writing files under
 * the keychain subdirectory. A request for the unreachable backend falls back to the files and
 * writes a warning to warnings_.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "keychain/keychain.hpp"
#include "support/env_guard.hpp"
#include "support/test_support.hpp"

namespace lvc::keychain {
namespace {

using testsupport::EnvGuard;

class OpenKeychainTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  // Builds the path of the auth-token value file inside one service directory, under the
  // "keychain" subdirectory of the config directory.
  std::string valueFile(const std::string& serviceDir) const {
    return dir_.path() + "/keychain/" + serviceDir + "/YXV0aC10b2tlbg";
  }

  testsupport::TempDir dir_{"lvc-keychain-open"};
  io::StringWriter warnings_;
  // No session bus: the desktop keyring has tests of its own (tests/keychain/desktop).
  EnvGuard bus_{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
};

TEST_F(OpenKeychainTest, EveryAvailableSettingServesTheFileVault) {
  struct Case {
    std::optional<std::string> setting;
    std::string warning;
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {"auto", ""},
      {"file", ""},
      {"secret-service", "警告: Secret Service 不可用，改用加密文件保存凭据\n"},
  };
  for (const auto& c : cases) {
    EnvGuard g(kBackendVariable, c.setting);
    // One writer serves every case, so it is cleared first. The entry is removed at the end so the
    // next case starts empty.
    warnings_.clear();
    auto kc = openKeychain(dir_.path(), warnings_);
    ASSERT_TRUE(kc.has_value()) << c.setting.value_or("(unset)");
    ASSERT_EQ((*kc)->set("svc", "auth-token", "secret"), nullptr);
    EXPECT_EQ((*kc)->get("svc", "auth-token"), "secret");
    EXPECT_TRUE(std::filesystem::exists(valueFile("svc")));
    EXPECT_EQ(warnings_.str(), c.warning);
    (*kc)->remove("svc", "auth-token");
  }
}

TEST_F(OpenKeychainTest, UnknownSettingIsAnError) {
  EnvGuard g(kBackendVariable, "keyring");
  auto kc = openKeychain(dir_.path(), warnings_);
  ASSERT_FALSE(kc.has_value());
  EXPECT_EQ(errorText(kc.error()), "LVC_KEYCHAIN_BACKEND: unknown value \"keyring\" (auto, file, secret-service)");
}

// serviceName is reread at each call, so changing kServiceVariable between calls switches which
// directory the same keychain writes to. The values stay apart: one under the default name and one
// under the sanitised custom name.
TEST_F(OpenKeychainTest, ServiceVariableChoosesTheDirectory) {
  EnvGuard backend(kBackendVariable, std::nullopt);
  auto kc = openKeychain(dir_.path(), warnings_);
  ASSERT_TRUE(kc.has_value());
  {
    EnvGuard g(kServiceVariable, std::nullopt);
    ASSERT_EQ((*kc)->set(serviceName(), "auth-token", "default"), nullptr);
  }
  EnvGuard g(kServiceVariable, "team a\\test");
  ASSERT_EQ((*kc)->set(serviceName(), "auth-token", "isolated"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(valueFile("lvc-cli")));
  EXPECT_TRUE(std::filesystem::exists(valueFile("team_a_test")));
  EXPECT_EQ((*kc)->get(serviceName(), "auth-token"), "isolated");
  EXPECT_EQ((*kc)->get("lvc-cli", "auth-token"), "default");
}

}  // namespace
}  // namespace lvc::keychain
