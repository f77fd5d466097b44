#ifdef LVC_EMULATOR_BINARY
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

// The emulator retires a refresh token once used, as real services do: a refresh that ran outside the
// lock, or read the refresh token before another process replaced it, would be refused.
TEST_F(ExpiringLoginTest, SimultaneousRefreshesByHandAndByCommandsAllSucceed) {
  const std::string script =
      "for i in 1 2; do \"$LVC\" auth refresh >\"$HOME/refresh$i\" 2>&1 & "
      "\"$LVC\" file ls --mount-id 101 >\"$HOME/ls$i\" 2>&1 & done; "
      "fails=0; for job in $(jobs -p); do wait $job || fails=$((fails+1)); done; exit $fails";
  auto env = shellEnvironment();
  env["LVC"] = LVC_BINARY;
  auto r = runShell("bash", script, env);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  for (int i = 1; i <= 2; ++i) {
    const auto refreshed = nlohmann::json::parse(readFile(sb_.home() + "/refresh" + std::to_string(i)), nullptr, false);
    EXPECT_EQ(refreshed.value("access_token", ""), "***REDACTED***") << refreshed.dump();
    const auto listed = nlohmann::json::parse(readFile(sb_.home() + "/ls" + std::to_string(i)), nullptr, false);
    EXPECT_TRUE(listed.contains("list")) << listed.dump();
  }
  // Both hand refreshes asked the service; the commands found a fresh token or made the only other request.
  EXPECT_GE(refreshRequests(), 2);
  EXPECT_LE(refreshRequests(), 3);

  // What is stored last works: the access token now, the refresh token on the next refresh.
  EXPECT_EQ(sb_.run({"file", "ls", "--mount-id", "101"}).exitCode, 0);
  auto again = sb_.run({"auth", "refresh"});
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
}

// Holds the refresh lock in this test process, as another lvc process would.
class HeldRefreshLock {
 public:
  explicit HeldRefreshLock(const std::string& configDir) {
    fd_ = ::open((configDir + "/token.refresh.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock hold {};
    hold.l_type = F_WRLCK;
    hold.l_whence = SEEK_SET;
    held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &hold) == 0;
  }
  ~HeldRefreshLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldRefreshLock(const HeldRefreshLock&) = delete;
  HeldRefreshLock& operator=(const HeldRefreshLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// A command that needs a refresh and `auth refresh` alike wait for the lock, and give up at its deadline
// without asking the service.
TEST_F(ExpiringLoginTest, LockHeldLongerThanTheDeadlineIsAnAuthError) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"file", "ls", "--mount-id", "101"},
                                               std::vector<std::string>{"auth", "refresh"}}) {
    SCOPED_TRACE(args[0]);
    HeldRefreshLock lock(sb_.configDir());
    ASSERT_TRUE(lock.held());
    auto r = sb_.run(args);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    auto error = nlohmann::json::parse(r.out, nullptr, false)["error"];
    EXPECT_EQ(error["category"], "auth") << r.out;
    EXPECT_EQ(error["message"].get<std::string>().rfind("等待 token 刷新锁超时: ", 0), 0u) << r.out;
    EXPECT_EQ(refreshRequests(), 0);
  }
}

}  // namespace
}  // namespace lvc::e2e
#endif
