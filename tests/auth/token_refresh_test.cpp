#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "auth/token_refresh.hpp"

#include "app/auth_token_endpoint.hpp"
#include "auth/user_credentials.hpp"
#include "auth/velora_token.hpp"
#include "errors/error.hpp"
#include "keychain/keychain.hpp"
#include "platform/file_lock.hpp"
#include "security/mac_address.hpp"
#include "support/env_guard.hpp"
#include "support/test_support.hpp"
#include "velora/transport/request_gate.hpp"

namespace lvc::auth {
namespace {

using app::testing::TokenEndpoint;
using testsupport::EnvGuard;

std::string describe(const Err& err) {
  const auto* e = findError<errors::Error>(err);
  return e != nullptr ? e->category + ": " + e->message : "not an error record: " + errorText(err);
}

constexpr const char* kRefreshAnswer =
    R"({"access_token":"new-access","expires_in":7200,"refresh_token":"new-refresh","refresh_expires_in":2592000})";

class TokenRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    security::setMACSource([]() -> Result<std::string> { return std::string("3c:22:fb:0a:0b:0c"); });
  }
  void TearDown() override { security::setMACSource(nullptr); }

  std::string dir() const { return tmp_.path() + "/cfg"; }
  // The login below dir() as used with the service at host.
  LoginScope scope(const std::string& host = kNowhere) const {
    return {dir(), host, {}, {.timeout = std::chrono::milliseconds(250)}};
  }
  // An access token inside the expiry margin, so it no longer counts as valid.
  void storeExpiring(const std::string& refreshToken) {
    ASSERT_EQ(saveVeloraToken(dir(), "old-access", refreshToken, 60), nullptr);
  }
  void storeCredentials() { ASSERT_EQ(saveVeloraUserCredentials(dir(), "uc-id", "uc-secret"), nullptr); }

  testsupport::TempDir tmp_{"lvc-refresh"};
  EnvGuard backend_{keychain::kBackendVariable, std::nullopt};
  // No session bus: the default store here is the vault, never the keyring of whoever runs the tests.
  EnvGuard bus_{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  EnvGuard service_{keychain::kServiceVariable, std::nullopt};
  // Nothing listens at kNowhere: a test that reaches the network by mistake fails at once.
  static constexpr const char* kNowhere = "http://127.0.0.1:9";
};

TEST_F(TokenRefreshTest, ValidStoredTokenIsReturnedWithoutRefreshing) {
  ASSERT_EQ(saveVeloraToken(dir(), "live-access", "r", 7200), nullptr);
  EXPECT_EQ(ensureAccessToken(scope()).value_or("error"), "live-access");
  // A process that waited for the lock finds the token its holder stored.
  EXPECT_EQ(refreshAccessToken(scope()).value_or("error"), "live-access");
}

TEST_F(TokenRefreshTest, MissingLoginOrCredentialsAreAuthErrors) {
  auto none = ensureAccessToken(scope());
  ASSERT_FALSE(none);
  EXPECT_EQ(describe(none.error()), "auth: 登录已失效，请重新登录 (lvc auth login)");

  storeExpiring("");
  EXPECT_EQ(describe(ensureAccessToken(scope()).error()), "auth: 登录已失效，请重新登录 (lvc auth login)");

  storeExpiring("old-refresh");
  auto noCreds = ensureAccessToken(scope());
  ASSERT_FALSE(noCreds);
  EXPECT_EQ(describe(noCreds.error()), "auth: 用户凭证未找到，请重新登录 (lvc auth login)");
  EXPECT_EQ(errors::exitCode(noCreds.error()), 2);
}

TEST_F(TokenRefreshTest, ExpiredTokenIsRefreshedOnceAndStored) {
  TokenEndpoint endpoint(kRefreshAnswer);
  ASSERT_FALSE(endpoint.url().empty());
  storeExpiring("old-refresh");
  storeCredentials();

  EXPECT_EQ(ensureAccessToken(scope(endpoint.url())).value_or("error"), "new-access");
  auto stored = loadVeloraTokenData(dir());
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->AccessToken, "new-access");
  EXPECT_EQ((*stored)->RefreshToken, "new-refresh");
  EXPECT_TRUE((*stored)->isAccessTokenValid());
  // The stored token now serves without another request.
  EXPECT_EQ(ensureAccessToken(scope(endpoint.url())).value_or("error"), "new-access");

  auto requests = endpoint.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("/m-api/oauth2/token2"), std::string::npos);
  EXPECT_NE(requests[0].find("grant_type=refresh_token"), std::string::npos);
  EXPECT_NE(requests[0].find("refresh_token=old-refresh"), std::string::npos);
  EXPECT_NE(requests[0].find("client_id=uc-id"), std::string::npos);
}

TEST_F(TokenRefreshTest, RefusedRefreshIsAnAuthErrorAndKeepsTheStoredLogin) {
  TokenEndpoint endpoint(R"({"error":"invalid_grant","error_description":"refresh token expired"})");
  ASSERT_FALSE(endpoint.url().empty());
  storeExpiring("old-refresh");
  storeCredentials();

  auto res = ensureAccessToken(scope(endpoint.url()));
  ASSERT_FALSE(res);
  EXPECT_EQ(describe(res.error()), "auth: 刷新 token 失败，请重新登录 (lvc auth login): invalid_grant: refresh token expired");
  EXPECT_EQ(loadVeloraRefreshToken(dir()), "old-refresh");
}

// Holds the refresh lock in a child process until told to let go.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(done[1]);  // the parent's close must be the last, or the wait below never ends
      auto lock = platform::acquireFileLock(path);
      char c = lock ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(done[0], &c, 1);
      ::_exit(0);
    }
    char c = 0;
    held_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
    release_ = done[1];
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(done[0]);
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

TEST_F(TokenRefreshTest, LockHeldElsewhereTimesOutWithTheLockMessage) {
  storeExpiring("old-refresh");
  storeCredentials();
  LockHolder holder(dir() + "/" + kTokenRefreshLockFile);
  ASSERT_TRUE(holder.held());

  auto expectLockTimeout = [](const Err& err) {
    EXPECT_EQ(describe(err), "auth: 等待 token 刷新锁超时: context deadline exceeded");
    EXPECT_TRUE(platform::isLockDeadlineExceeded(err));
    EXPECT_EQ(errors::exitCode(err), 2);
  };
  auto automatic = refreshAccessToken(scope());
  ASSERT_FALSE(automatic);
  expectLockTimeout(automatic.error());
  // `auth refresh` waits for the same lock.
  auto onRequest = refreshLogin(scope(), "");
  ASSERT_FALSE(onRequest);
  expectLockTimeout(onRequest.error());
}

// A token the service refused is refreshed even while its expiry lies ahead; a token other than the
// refused one was stored by a process that refreshed meanwhile, and serves as it is.
TEST_F(TokenRefreshTest, RefusedStoredTokenIsRefreshedWhateverItsExpiry) {
  TokenEndpoint endpoint(kRefreshAnswer);
  ASSERT_FALSE(endpoint.url().empty());
  ASSERT_EQ(saveVeloraToken(dir(), "live-access", "live-refresh", 7200), nullptr);
  storeCredentials();

  EXPECT_EQ(refreshAccessToken(scope(endpoint.url()), "older-access").value_or("error"), "live-access");
  EXPECT_TRUE(endpoint.requests().empty());

  EXPECT_EQ(refreshAccessToken(scope(endpoint.url()), "live-access").value_or("error"), "new-access");
  ASSERT_EQ(endpoint.requests().size(), 1u);
  EXPECT_NE(endpoint.requests()[0].find("refresh_token=live-refresh"), std::string::npos);
  EXPECT_EQ(loadVeloraRefreshToken(dir()), "new-refresh");
}

// `auth refresh` always asks, with the token given or else the one stored when it holds the lock.
TEST_F(TokenRefreshTest, RefreshOnRequestUsesTheGivenOrTheStoredToken) {
  TokenEndpoint endpoint(kRefreshAnswer);
  ASSERT_FALSE(endpoint.url().empty());
  storeCredentials();
  auto empty = refreshLogin(scope(endpoint.url()), "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(describe(empty.error()), "auth: refresh token 为空，请先登录或通过 --refresh-token 传入");

  ASSERT_EQ(saveVeloraToken(dir(), "live-access", "stored-refresh", 7200), nullptr);
  auto stored = refreshLogin(scope(endpoint.url()), "");
  ASSERT_TRUE(stored) << describe(stored.error());
  EXPECT_EQ(stored->AccessToken, "new-access");
  auto given = refreshLogin(scope(endpoint.url()), "given-refresh");
  ASSERT_TRUE(given) << describe(given.error());

  auto requests = endpoint.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("refresh_token=stored-refresh"), std::string::npos);
  EXPECT_NE(requests[1].find("refresh_token=given-refresh"), std::string::npos);
  EXPECT_EQ(loadVeloraRefreshToken(dir()), "new-refresh");
}

// A dry run sends nothing, a login refresh included: the stored token stands as it is.
TEST_F(TokenRefreshTest, DryRunUsesTheStoredTokenWithoutRefreshing) {
  TokenEndpoint endpoint(kRefreshAnswer);
  ASSERT_FALSE(endpoint.url().empty());
  storeExpiring("old-refresh");
  storeCredentials();
  LoginScope dryRun = scope(endpoint.url());
  dryRun.http.gate = velora::RequestGate::Describe;
  auto token = ensureAccessToken(dryRun);
  EXPECT_EQ(token.value_or("error"), "old-access");
  EXPECT_TRUE(endpoint.requests().empty());
}

TEST_F(TokenRefreshTest, ReleasedLockLetsTheNextRefreshThrough) {
  ASSERT_EQ(saveVeloraToken(dir(), "live-access", "r", 7200), nullptr);
  { LockHolder holder(dir() + "/" + kTokenRefreshLockFile); }
  EXPECT_EQ(refreshAccessToken(scope()).value_or("error"),
            "live-access");
}

}  // namespace
}  // namespace lvc::auth
