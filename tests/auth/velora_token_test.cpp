/*
 * Tests the login layer above the token store. loadVeloraTokenData reads the store, and when the
 * store has no usable token it falls back to kPlainTokenFile and moves that file in.
 * saveVeloraToken replaces the whole record with a fresh login. saveRefreshedVeloraToken
 * overwrites only what the refresh answer carries. Lifetimes are added to now() and clamp at
 * kLatestTime. Logins and credentials are bound to the API host they were saved with, so lookups
 * for another host fail with an auth error naming that host. loadVeloraAccessToken returns the
 * token only while it is valid by the five-minute margin.
 */
#include "auth/velora_token.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "auth/login_host.hpp"
#include "auth/token_store.hpp"
#include "auth/user_credentials.hpp"
#include "auth_fixture.hpp"
#include "errors/error.hpp"

namespace lvc::auth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testsupport::writeAll;

constexpr const char* kHost = "https://api.example.test";

// The expiry is given at +08:00, so it is held as 19:04:05.5 UTC on the previous day.
constexpr const char* kPlainToken =
    R"({"access_token":"plain-at","refresh_token":"plain-rt","expires_at":"2030-01-02T03:04:05.5+08:00"})";

class VeloraTokenTest : public testing::ConfigDirTest {
 protected:
  // Fails the test unless the store holds a record; it then returns an empty record so the later
  // checks still run.
  TokenData storedRecord() {
    auto got = loadTokenData(dir());
    EXPECT_TRUE(got && *got) << (got ? "no record" : errorText(got.error()));
    return got && *got ? **got : TokenData{};
  }
};

TEST_F(VeloraTokenTest, PlainTokenFileMovesIntoTheStore) {
  writeAll(file(kPlainTokenFile), kPlainToken);
  auto loaded = loadVeloraTokenData(dir());
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->AccessToken, "plain-at");
  EXPECT_EQ((*loaded)->RefreshToken, "plain-rt");
  // 03:04:05.5+08:00 minus eight hours is 19:04:05.5 UTC on 1 January.
  EXPECT_EQ((*loaded)->ExpiresAt, sys_days{2030y / 1 / 1} + 19h + 4min + 5s + 500ms);
  EXPECT_EQ((*loaded)->Source, "velora");
  EXPECT_FALSE(fs::exists(file(kPlainTokenFile)));
  EXPECT_EQ(encodeTokenData(storedRecord()), encodeTokenData(**loaded));
}

TEST_F(VeloraTokenTest, PlainFileIsOnlyConsultedWithoutUsableTokens) {
  // A stored refresh token wins, and the plain file is neither read nor moved.
  ASSERT_EQ(saveTokenData(dir(), TokenData{.RefreshToken = "stored-rt"}), nullptr);
  writeAll(file(kPlainTokenFile), kPlainToken);
  EXPECT_EQ(loadVeloraRefreshToken(dir()), "stored-rt");
  EXPECT_TRUE(fs::exists(file(kPlainTokenFile)));

  // A stored record without tokens is not usable, so the plain file is read and moved in.
  ASSERT_EQ(saveTokenData(dir(), TokenData{.CorpID = "tokenless"}), nullptr);
  EXPECT_EQ(loadVeloraRefreshToken(dir()), "plain-rt");
  EXPECT_FALSE(fs::exists(file(kPlainTokenFile)));
}

TEST_F(VeloraTokenTest, PlainFileOutcomes) {
  // Nothing anywhere: no record, no error.
  auto none = loadVeloraTokenData(dir());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);

  // An unreadable encrypted file is reported unless the plain file can stand in for it.
  writeAll(file(".data"), std::string(59, 'x'));
  // 59 junk bytes in .data fail decryption and, with no plain file present, come back as a damaged
  // login.
  auto damaged = loadVeloraTokenData(dir());
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(isDamagedLogin(damaged.error()));
  EXPECT_TRUE(errorText(damaged.error()).ends_with(": token decryption failed: ciphertext too short (59 bytes)"));
  // A malformed plain file replaces that error with its own decode error and is kept.
  writeAll(file(kPlainTokenFile), R"({"access_token": 7})");
  auto bad = loadVeloraTokenData(dir());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(errorText(bad.error()).starts_with("json: cannot unmarshal")) << errorText(bad.error());
  EXPECT_TRUE(fs::exists(file(kPlainTokenFile)));
  // A readable plain file stands in for the damaged .data.
  writeAll(file(kPlainTokenFile), kPlainToken);
  auto rescued = loadVeloraTokenData(dir());
  ASSERT_TRUE(rescued && *rescued);
  EXPECT_EQ((*rescued)->AccessToken, "plain-at");
}

TEST_F(VeloraTokenTest, FailedMoveKeepsThePlainFile) {
  // The blocked vault makes the move fail. The plain file still serves and stays.
  writeAll(dir() + "/keychain", "a file where the vault directory belongs");
  writeAll(file(kPlainTokenFile), kPlainToken);
  auto loaded = loadVeloraTokenData(dir());
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->AccessToken, "plain-at");
  EXPECT_TRUE(fs::exists(file(kPlainTokenFile)));
}

TEST_F(VeloraTokenTest, LoginSavesAFreshRecord) {
  // The stored CorpID shows that a login drops the old record rather than merging into it.
  ASSERT_EQ(saveTokenData(dir(), TokenData{.AccessToken = "old", .CorpID = "c1"}), nullptr);
  Time before = now();
  ASSERT_EQ(saveVeloraToken(dir(), "at", "rt", 3600), nullptr);
  Time after = now();
  TokenData login = storedRecord();
  EXPECT_EQ(login.AccessToken, "at");
  EXPECT_EQ(login.RefreshToken, "rt");
  EXPECT_EQ(login.Source, "velora");
  EXPECT_EQ(login.CorpID, "") << "a login replaces the whole record";
  EXPECT_EQ(login.RefreshExpAt, kZeroTime);
  // The expiry is now() plus 3600s, bracketed by clock readings taken before and after the save.
  EXPECT_GE(login.ExpiresAt, before + 1h);
  EXPECT_LE(login.ExpiresAt, after + 1h);

  // This variant also sets the refresh expiry: 86400s, one day from the save.
  ASSERT_EQ(saveVeloraTokenWithRefreshExpiry(dir(), "at2", "rt2", 60, 86400), nullptr);
  TokenData withRefresh = storedRecord();
  EXPECT_GE(withRefresh.RefreshExpAt, before + 24h);
  EXPECT_LE(withRefresh.RefreshExpAt, now() + 24h);
}

TEST_F(VeloraTokenTest, AnyLifetimeTheServiceAnswersIsStoredReadably) {
  // int64-max seconds would overflow a time point. Both lifetimes clamp at kLatestTime, so the
  // record still encodes and reads back.
  ASSERT_EQ(saveVeloraTokenWithRefreshExpiry(dir(), "at", "rt", std::numeric_limits<std::int64_t>::max(),
                                             std::numeric_limits<std::int64_t>::max()),
            nullptr);
  TokenData login = storedRecord();
  EXPECT_EQ(login.ExpiresAt, kLatestTime);
  EXPECT_EQ(login.RefreshExpAt, kLatestTime);
}

TEST_F(VeloraTokenTest, RefreshKeepsWhatItDoesNotWrite) {
  const TokenData original{.AccessToken = "old-at",
                           .RefreshToken = "old-rt",
                           .PersistentCode = "pc",
                           .RefreshExpAt = sys_days{2031y / 1 / 1},
                           .CorpID = "corp-9",
                           .UserName = "李四",
                           .Source = "velora"};
  ASSERT_EQ(saveTokenData(dir(), original), nullptr);

  // An answer without a refresh token keeps the stored refresh token, its expiry, the persistent
  // code and the identity members.
  ASSERT_EQ(saveRefreshedVeloraToken(dir(), TokenAnswer{.AccessToken = "new-at", .ExpiresIn = 7200}), nullptr);
  TokenData refreshed = storedRecord();
  EXPECT_EQ(refreshed.AccessToken, "new-at");
  EXPECT_EQ(refreshed.RefreshToken, "old-rt");
  EXPECT_EQ(refreshed.RefreshExpAt, original.RefreshExpAt);
  EXPECT_EQ(refreshed.PersistentCode, "pc");
  EXPECT_EQ(refreshed.CorpID, "corp-9");
  EXPECT_EQ(refreshed.UserName, "李四");
  EXPECT_TRUE(refreshed.isAccessTokenValid());

  // The positional fields are access token, refresh token, then the lifetimes in seconds. A
  // refresh lifetime of 0 keeps the stored refresh expiry.
  ASSERT_EQ(saveRefreshedVeloraToken(dir(), TokenAnswer{"at-3", "rt-3", 7200, 0}), nullptr);
  EXPECT_EQ(storedRecord().RefreshToken, "rt-3");
  EXPECT_EQ(storedRecord().RefreshExpAt, original.RefreshExpAt) << "no refresh expiry in the answer";
  ASSERT_EQ(saveRefreshedVeloraToken(dir(), TokenAnswer{"at-4", "rt-4", 7200, 3600}), nullptr);
  EXPECT_GT(storedRecord().RefreshExpAt, now());
  EXPECT_EQ(storedRecord().CorpID, "corp-9");
}

TEST_F(VeloraTokenTest, RefreshWithoutAStoredRecordStartsAFreshOne) {
  // With nothing stored, the answer becomes a new record with source "velora".
  ASSERT_EQ(saveRefreshedVeloraToken(dir(), TokenAnswer{"at", "rt", 3600, 0}), nullptr);
  TokenData fresh = storedRecord();
  EXPECT_EQ(fresh.AccessToken, "at");
  EXPECT_EQ(fresh.RefreshToken, "rt");
  EXPECT_EQ(fresh.Source, "velora");
}

// A login, and the credentials saved with it, serve only the service they came from; one saved before
// logins named a service is bound to the first service it is used with.
TEST_F(VeloraTokenTest, LoginAndCredentialsBelongToTheServiceTheyCameFrom) {
  constexpr const char* kOther = "http://127.0.0.1:8080";
  // The refusal must be a not-logged-in auth error whose message names the requested host and not
  // the saved one.
  auto expectRefused = [&](const Err& err, const char* why) {
    EXPECT_TRUE(isNotLoggedInFor(err)) << why << ": " << errorText(err);
    const auto* e = findError<errors::Error>(err);
    ASSERT_NE(e, nullptr) << why;
    EXPECT_EQ(e->category, errors::kAuth) << why;
    EXPECT_NE(e->message.find(kOther), std::string::npos) << why << ": " << e->message;
    EXPECT_EQ(e->message.find(kHost), std::string::npos) << why << ": " << e->message;
  };
  // older=true saves with an empty host. The first lookup binds such a record to kHost, after
  // which kOther is refused just as for a record saved with its host.
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "saved without a service" : "saved with its service");
    ASSERT_EQ(deleteTokenData(dir()), nullptr);
    ASSERT_EQ(saveVeloraToken(dir(), "at", "rt", 3600, older ? "" : kHost), nullptr);
    ASSERT_EQ(saveVeloraUserCredentials(dir(), "uc-id", "uc-secret", older ? "" : kHost), nullptr);

    // Scheme case and a trailing slash do not matter, because this names the same service as
    // kHost.
    auto login = loadLoginFor(dir(), "HTTPS://api.example.test/");
    ASSERT_TRUE(login && *login) << (login ? "no login" : errorText(login.error()));
    EXPECT_EQ((*login)->AccessToken, "at");
    auto creds = loadUserCredentialsFor(dir(), kHost);
    ASSERT_TRUE(creds) << errorText(creds.error());
    EXPECT_EQ(creds->ClientSecret, "uc-secret");
    EXPECT_TRUE(sameService(storedRecord().APIHost, kHost)) << storedRecord().APIHost;

    expectRefused(loadLoginFor(dir(), kOther).error(), "login");
    expectRefused(loadUserCredentialsFor(dir(), kOther).error(), "credentials");
    expectRefused(loadVeloraAccessToken(dir(), kOther).error(), "access token");
  }
  // A refresh keeps the binding.
  ASSERT_EQ(saveRefreshedVeloraToken(dir(), TokenAnswer{"at2", "rt2", 3600, 0}, kOther), nullptr);
  // A refresh saved while naming kOther still leaves the record bound to kHost.
  EXPECT_TRUE(sameService(storedRecord().APIHost, kHost)) << storedRecord().APIHost;
}

TEST_F(VeloraTokenTest, AccessTokenOnlyWhileValid) {
  // No login and a token near expiry both give the same auth error with a fixed message.
  auto expectExpired = [&](const char* why) {
    auto token = loadVeloraAccessToken(dir(), kHost);
    ASSERT_FALSE(token) << why;
    const auto* e = findError<errors::Error>(token.error());
    ASSERT_NE(e, nullptr) << why;
    EXPECT_EQ(e->category, errors::kAuth) << why;
    EXPECT_EQ(e->message, "token 已过期") << why;
  };
  expectExpired("no login");
  // 240s falls inside the five-minute margin, so the token is refused; 360s falls outside it and
  // the token is returned.
  ASSERT_EQ(saveVeloraToken(dir(), "at", "rt", 240), nullptr);
  expectExpired("4 minutes left");
  ASSERT_EQ(saveVeloraToken(dir(), "at", "rt", 360), nullptr);
  EXPECT_EQ(loadVeloraAccessToken(dir(), kHost).value_or(""), "at");

  ASSERT_EQ(deleteTokenData(dir()), nullptr);
  writeAll(file(".data"), std::string(59, 'x'));
  auto broken = loadVeloraAccessToken(dir(), kHost);
  ASSERT_FALSE(broken);
  // A damaged .data is not turned into the expired message.
  EXPECT_TRUE(isDamagedLogin(broken.error())) << "a load failure is passed on as it is";
  // unauthenticatedMessage gives an auth error's own message, and a fixed login prompt for a plain
  // error.
  EXPECT_EQ(unauthenticatedMessage(broken.error()), findError<errors::Error>(broken.error())->message);
  EXPECT_EQ(unauthenticatedMessage(plainError("no token")), "未登录，请运行 lvc auth login 登录");
  // When the login cannot be read, loadVeloraRefreshToken returns empty text rather than an error.
  EXPECT_EQ(loadVeloraRefreshToken(dir()), "");
}

}  // namespace
}  // namespace lvc::auth
