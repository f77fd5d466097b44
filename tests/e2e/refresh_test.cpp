#ifdef LVC_EMULATOR_BINARY
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "e2e/emulator_process.hpp"
#include "e2e/harness.hpp"

namespace lvc::e2e {
namespace {

// Each test logs in with an access token that lives 4 minutes: inside the expiry margin, so the next
// personal command refreshes first. Refreshed tokens live the usual two hours.
class ExpiringLoginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { emulator_ = std::make_unique<EmulatorProcess>(); }
  static void TearDownTestSuite() { emulator_.reset(); }
  void SetUp() override {
    ASSERT_FALSE(emulator_->baseURL().empty());
    env_ = {{"HOME", sb_.home()},
            {"LVC_CONFIG_DIR", sb_.configDir()},
            {"VELORA_API_HOST", emulator_->baseURL()},
            {"VELORA_USER_CLIENT_ID", "emu-user-client-id"},
            {"VELORA_USER_CLIENT_SECRET", "emu-user-client-secret"}};
    for (const auto& [k, v] : env_) sb_.env[k] = v;
    emulator_->changeTokens({{"access_expires_in", 240}});
    auto login = sb_.run({"auth", "login", "-u", "emu", "-p", "emu-password"});
    emulator_->changeTokens({{"access_expires_in", 7200}});
    ASSERT_EQ(login.exitCode, 0) << login.err;
    emulator_->clearRequests();
  }

  static int refreshRequests() {
    int n = 0;
    const nlohmann::json log = emulator_->requests();
    for (const auto& r : log["requests"]) {
      n += r["path"] == "/m-api/oauth2/token2" && r["params"].value("grant_type", "") == "refresh_token";
    }
    return n;
  }

  static inline std::unique_ptr<EmulatorProcess> emulator_;
  Sandbox sb_;
  std::map<std::string, std::string> env_;
};

TEST_F(ExpiringLoginTest, EightSimultaneousCommandsRefreshOnce) {
  const std::string script =
      "for i in 1 2 3 4 5 6 7 8; do \"$LVC\" file ls --mount-id 101 >\"$HOME/out$i\" 2>&1 & done; "
      "fails=0; for job in $(jobs -p); do wait $job || fails=$((fails+1)); done; exit $fails";
  auto env = env_;
  env["LVC"] = LVC_BINARY;
  auto r = runShell("bash", script, env);
  for (int i = 1; i <= 8; ++i) {
    auto doc = nlohmann::json::parse(readFile(sb_.home() + "/out" + std::to_string(i)), nullptr, false);
    EXPECT_TRUE(doc.contains("list")) << i << ": " << doc.dump();
  }
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(refreshRequests(), 1);
}

TEST_F(ExpiringLoginTest, LockHeldLongerThanTheDeadlineIsAnAuthError) {
  // Another process (this test) holds the refresh lock for the whole run of the command.
  const std::string lockPath = sb_.configDir() + "/token.refresh.lock";
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  struct flock hold{};
  hold.l_type = F_WRLCK;
  hold.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &hold), 0);
  auto r = sb_.run({"file", "ls", "--mount-id", "101"});
  ::close(fd);
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  auto error = nlohmann::json::parse(r.out, nullptr, false)["error"];
  EXPECT_EQ(error["category"], "auth") << r.out;
  EXPECT_EQ(error["message"].get<std::string>().rfind("等待 token 刷新锁超时: ", 0), 0u) << r.out;
  EXPECT_EQ(refreshRequests(), 0);
}

}  // namespace
}  // namespace lvc::e2e
#endif
