#ifdef LVC_EMULATOR_BINARY
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

// Each test logs in with an access token that lives 4 minutes: inside the expiry margin, so the next
// personal command refreshes first. Refreshed tokens live the usual two hours.
class ExpiringLoginTest : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    emulator_->changeTokens({{"access_expires_in", 240}});
    auto r = login();
    emulator_->changeTokens({{"access_expires_in", 7200}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    emulator_->clearRequests();
  }

  static int refreshRequests() {
    int n = 0;
    for (const auto& r : requestsTo("/m-api/oauth2/token2")) n += r["params"].value("grant_type", "") == "refresh_token";
    return n;
  }
  // The sandbox's environment for a shell that starts the program itself.
  std::map<std::string, std::string> shellEnvironment() const {
    std::map<std::string, std::string> env{{"HOME", sb_.home()}, {"LVC_CONFIG_DIR", sb_.configDir()}};
    for (const auto& [k, v] : sb_.env) {
      if (v) env[k] = *v;
    }
    return env;
  }
};

TEST_F(ExpiringLoginTest, EightSimultaneousCommandsRefreshOnce) {
  const std::string script =
      "for i in 1 2 3 4 5 6 7 8; do \"$LVC\" file ls --mount-id 101 >\"$HOME/out$i\" 2>&1 & done; "
      "fails=0; for job in $(jobs -p); do wait $job || fails=$((fails+1)); done; exit $fails";
  auto env = shellEnvironment();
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
