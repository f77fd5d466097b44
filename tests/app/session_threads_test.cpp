#ifdef LVC_EMULATOR_BINARY
#include <gtest/gtest.h>

#include <barrier>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/session/session.hpp"
#include "auth/user_credentials.hpp"
#include "auth/velora_token.hpp"
#include "device/device.hpp"
#include "keychain/keychain.hpp"
#include "support/emulator_process.hpp"
#include "support/env_guard.hpp"
#include "support/test_support.hpp"
#include "velora/api/auth_client.hpp"
#include "velora/api/personal_operations.hpp"
#include "velora/transfers/upload.hpp"

namespace lvc::app {
namespace {

using testsupport::EnvGuard;

constexpr int kWorkers = 16;
constexpr std::int64_t kMountId = 101;
constexpr const char* kUserClientId = "emu-user-client-id";
constexpr const char* kUserClientSecret = "emu-user-client-secret";

// Sixteen workers of one run share its session against the emulator, as a folder transfer's would:
// each uploads a file of its own and lists the library through the session's one personal client.
class SessionThreadsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { emulator_ = std::make_unique<testsupport::EmulatorProcess>(); }
  static void TearDownTestSuite() { emulator_.reset(); }

  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    ASSERT_FALSE(emulator_->baseURL().empty());
    host_.set("VELORA_API_HOST", emulator_->baseURL());
    // The emulator serves the whole suite: each test's files get names of their own.
    prefix_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // Logs in as the emulator's account and stores the login as `auth login` does, except that the access
  // token is stored as living storedLifetime seconds. Answers the access token.
  std::string logIn(std::int64_t storedLifetime) {
    auto client = velora::newAuthClient(kUserClientId, kUserClientSecret, emulator_->baseURL(), {});
    auto answer = velora::loginByPassword(client, "emu", "emu-password", device::params(kUserClientId));
    EXPECT_TRUE(answer) << errorText(answer.error());
    if (!answer) return {};
    EXPECT_EQ(auth::saveVeloraUserCredentials(configDir(), kUserClientId, kUserClientSecret, emulator_->baseURL()),
              nullptr);
    EXPECT_EQ(auth::saveVeloraToken(configDir(), answer->AccessToken, answer->RefreshToken, storedLifetime,
                                    emulator_->baseURL()),
              nullptr);
    emulator_->clearRequests();
    return answer->AccessToken;
  }

  // Every worker starts at once, uploads, meets the others at `halfway` and then lists the library root,
  // where its own file must be. Answers what went wrong per worker, empty when all succeeded.
  template <typename Halfway>
  std::vector<std::string> runWorkers(Halfway halfway) {
    Session session(settingsFromEnvironment({}), [] { return false; }, out_, out_);
    std::vector<std::string> failures(kWorkers);
    std::barrier start(kWorkers);
    std::barrier middle(kWorkers, halfway);
    std::vector<std::jthread> workers;
    for (int i = 0; i < kWorkers; ++i) {
      workers.emplace_back([&, i] {
        start.arrive_and_wait();
        failures[i] = uploadThenFind(session, i, middle);
      });
    }
    workers.clear();
    std::erase(failures, "");
    return failures;
  }

  // Logged requests to path, those with a grant type only when grantType is given.
  static int requestsTo(const std::string& path, const std::string& grantType = {}) {
    int n = 0;
    const nlohmann::json log = emulator_->requests();
    for (const auto& r : log["requests"]) {
      n += r["path"] == path && (grantType.empty() || r["params"].value("grant_type", "") == grantType);
    }
    return n;
  }
  static int refreshRequests() { return requestsTo(velora::kTokenEndpoint, "refresh_token"); }
  std::string configDir() const { return tmp_.path() + "/cfg"; }

  static inline std::unique_ptr<testsupport::EmulatorProcess> emulator_;

 private:
  template <typename Barrier>
  std::string uploadThenFind(Session& session, int worker, Barrier& middle) {
    const std::string name = prefix_ + "-" + std::to_string(worker) + ".txt";
    const std::string local = tmp_.path() + "/" + name;
    testsupport::writeAll(local, "worker " + std::to_string(worker) + "\n");
    auto client = session.userClient();
    auto secret = session.userSecret();
    std::string failure;
    if (!client || !secret) {
      failure = errorText(client ? secret.error() : client.error());
    } else if (auto up = velora::uploadFile(*client, kMountId, local, name, 0, *secret, {}); !up) {
      failure = "upload: " + errorText(up.error());
    }
    middle.arrive_and_wait();
    if (!failure.empty()) return name + ": " + failure;
    auto listed = velora::callPersonal(*client, velora::PersonalOp::GetFileList, velora::mountParams(kMountId), {},
                                       *secret);
    if (!listed) return name + ": listing: " + errorText(listed.error());
    for (const auto& entry : (*listed)["list"]) {
      if (entry.value("fullpath", "") == name) return {};
    }
    return name + ": not listed: " + listed->dump();
  }

  std::string prefix_;
  testsupport::TempDir tmp_{"lvc-session-threads"};
  io::StringWriter out_;
  EnvGuard config_{"LVC_CONFIG_DIR", tmp_.path() + "/cfg"};
  EnvGuard host_;
  EnvGuard bearer_{"VELORA_BEARER_TOKEN", std::nullopt};
  EnvGuard userId_{"VELORA_USER_CLIENT_ID", std::nullopt};
  EnvGuard userSecret_{"VELORA_USER_CLIENT_SECRET", std::nullopt};
  EnvGuard backend_{keychain::kBackendVariable, std::nullopt};
  // No session bus: the store here is the vault, never the keyring of whoever runs the tests.
  EnvGuard bus_{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  EnvGuard service_{keychain::kServiceVariable, std::nullopt};
};

// The stored access token has expired: the first worker to need the client refreshes the login, the
// others take its token.
TEST_F(SessionThreadsTest, ExpiredLoginIsRefreshedOnceForAllWorkers) {
  const std::string stale = logIn(0);
  ASSERT_FALSE(stale.empty());
  emulator_->changeTokens({{"access_token", stale}, {"expires_in", 0}});

  EXPECT_EQ(runWorkers([]() noexcept {}), std::vector<std::string>{});
  EXPECT_EQ(refreshRequests(), 1);
}

// The service stops accepting the access token while the workers run: all of them meet the rejection
// and one refresh serves them all.
TEST_F(SessionThreadsTest, TokenRejectedMidRunIsRenewedOnceForAllWorkers) {
  const std::string token = logIn(7200);
  ASSERT_FALSE(token.empty());

  const auto expireToken = [&]() noexcept { emulator_->changeTokens({{"access_token", token}, {"expires_in", 0}}); };
  EXPECT_EQ(runWorkers(expireToken), std::vector<std::string>{});
  EXPECT_EQ(refreshRequests(), 1);
  // Each listing was refused once and repeated once with the new token.
  EXPECT_EQ(requestsTo(velora::personalOperation(velora::PersonalOp::GetFileList).path), 2 * kWorkers);
}

}  // namespace
}  // namespace lvc::app
#endif
