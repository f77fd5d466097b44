/*
 * Checks how the app builds its service clients. Enterprise credentials come from the group flags
 * or the environment. Library clients come from explicit flags or from automatic binding against a
 * local fake token endpoint. User clients come from a bearer token or a stored login. Each
 * ClientsTest points the config directory at a fresh temp folder and the API host at the fake
 * endpoint, and unsets every credential variable, so results depend only on what the test sets.
 * Bindings are cached per service and library field, and counting bind requests at the endpoint
 * tells a cache hit from a new binding.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/root_command.hpp"
#include "app/auth_token_endpoint.hpp"
#include "app/clients.hpp"
#include "auth/org_bind_cache.hpp"
#include "auth/identity.hpp"
#include "auth/user_credentials.hpp"
#include "errors/error.hpp"
#include "support/env_guard.hpp"
#include "keychain/keychain.hpp"
#include "platform/platform.hpp"
#include "support/test_support.hpp"
#include "velora/digest.hpp"

namespace lvc::app {
namespace {

using testsupport::EnvGuard;
using auth::kOrgBindCacheAccount;
using auth::kPlainOrgBindCacheFile;
using auth::lastBindKey;
using auth::loadOrgBindCache;
using auth::OrgBindCache;
using auth::orgBindCacheKey;
using auth::saveOrgBindCache;
using testing::TokenEndpoint;

// A categorized errors::Error becomes "category: message" and anything else gets a "plain: "
// prefix, so one string lets a test check both the category and the text.
std::string describe(const Err& err) {
  const auto* e = findError<errors::Error>(err);
  return e != nullptr ? e->category + ": " + e->message : "plain: " + errorText(err);
}

// A library command's flags, set as the parser would.
struct LibraryCommand {
  cli::Command cmd{"ls", "list"};
  // Declares the five library flags with empty or zero defaults, then sets each given pair through
  // the flag's own set(), so values are converted as a parsed command line would convert them; a
  // failed set is reported with the flag's name.
  LibraryCommand(std::initializer_list<std::pair<const char*, const char*>> values) {
    auto& f = cmd.localFlags();
    f.string("org-id", "", "");
    f.int64("mount-id", 0, "");
    f.string("title", "", "");
    f.string("org-client-id", "", "");
    f.string("org-client-secret", "", "");
    for (const auto& [name, value] : values) EXPECT_EQ(cmd.lookupFlag(name)->set(value), nullptr) << name;
  }
};

class ClientsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(tmp_.path().empty()); }
  // The enterprise credentials and the bearer token are set through setters rather than the
  // environment, so the guards do not undo them; they are reset here so the next test starts
  // without them.
  void TearDown() override {
    setEntClientCredentials("", "");
    setBearerToken("");
  }
  std::string dir() const { return tmp_.path() + "/cfg"; }
  // Only requests to the bind path count, so this is the number of automatic bindings made against
  // the fixture's endpoint; other services' endpoints are not included.
  int bindCalls() const {
    int n = 0;
    // The comparison yields a bool, which adds 0 or 1.
    for (const auto& r : endpoint_.requests()) n += r.find("/m-open/1/org/bind") != std::string::npos;
    return n;
  }
  void storeCache(const OrgBindCache& cache) { ASSERT_EQ(saveOrgBindCache(dir(), cache), nullptr); }

  // Members are initialized in declaration order, so tmp_ and endpoint_ must come before the
  // guards that read their path and URL.
  testsupport::TempDir tmp_{"lvc-clients"};
  // The endpoint is given this body as its answer, so a successful binding through it yields
  // bound-id and bound-secret.
  TokenEndpoint endpoint_{R"({"org_client_id":"bound-id","org_client_secret":"bound-secret"})"};
  EnvGuard config_{"LVC_CONFIG_DIR", tmp_.path() + "/cfg"};
  EnvGuard host_{"VELORA_API_HOST", endpoint_.url()};
  // Guards given std::nullopt unset their variable for the test, so the developer's own
  // environment cannot supply credentials, a keychain backend or a service name.
  EnvGuard backend_{keychain::kBackendVariable, std::nullopt};
  // No session bus: the default store here is the vault, never the keyring of whoever runs the tests.
  EnvGuard bus_{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  EnvGuard service_{keychain::kServiceVariable, std::nullopt};
  EnvGuard entId_{"VELORA_CLIENT_ID", std::nullopt};
  EnvGuard entSecret_{"VELORA_CLIENT_SECRET", std::nullopt};
  EnvGuard orgId_{"VELORA_ORG_CLIENT_ID", std::nullopt};
  EnvGuard orgSecret_{"VELORA_ORG_CLIENT_SECRET", std::nullopt};
  EnvGuard userId_{"VELORA_USER_CLIENT_ID", std::nullopt};
  EnvGuard userSecret_{"VELORA_USER_CLIENT_SECRET", std::nullopt};
};

TEST_F(ClientsTest, BindingKeyPlacesServiceLibraryIdAndMountIdInDifferentFields) {
  constexpr const char* kHost = "https://api.example.test";
  // The key is the SHA-256 hex of "host ent:org:mount". Org id "5" with mount 0 gives "ent:5:0",
  // and an empty org id with mount 5 gives "ent::5". Keeping the fields apart stops the two from
  // colliding. The second case shows the host being lowercased and its trailing slash dropped
  // before hashing.
  EXPECT_EQ(orgBindCacheKey(kHost, "ent", "5", 0), velora::sha256Hex("https://api.example.test ent:5:0"));
  EXPECT_EQ(orgBindCacheKey("HTTPS://api.example.test/", "ent", "", 5),
            velora::sha256Hex("https://api.example.test ent::5"));
  EXPECT_NE(orgBindCacheKey(kHost, "ent", "5", 0), orgBindCacheKey(kHost, "ent", "", 5));
  EXPECT_NE(orgBindCacheKey(kHost, "ent", "5", 0), orgBindCacheKey("http://127.0.0.1:1", "ent", "5", 0));
  // A SHA-256 hex digest is always 64 characters long.
  EXPECT_EQ(orgBindCacheKey(kHost, "ent", "", 5).size(), 64u);
  // The last-binding key is plain text rather than a hash, but it still carries the host, so each
  // service has its own last binding.
  EXPECT_EQ(lastBindKey(kHost), "last_bind https://api.example.test");
}

// Bindings obtained from one service are never offered to another.
TEST_F(ClientsTest, BindingsServeOnlyTheServiceThatMadeThem) {
  setEntClientCredentials("ent-id", "ent-secret");
  LibraryCommand lib{{"mount-id", "101"}};
  ASSERT_TRUE(getOrgClient(lib.cmd));
  // The first binding goes to the fixture's endpoint and is cached under that host.
  EXPECT_EQ(bindCalls(), 1);

  TokenEndpoint other{R"({"org_client_id":"other-id","org_client_secret":"other-secret"})"};
  EnvGuard host{"VELORA_API_HOST", other.url()};
  LibraryCommand bare{};
  // With no library flags the lookup falls back to the last binding for the current host, and the
  // other host has none.
  auto refused = getOrgClient(bare.cmd);
  ASSERT_FALSE(refused) << "the last binding belongs to the first service";
  EXPECT_NE(describe(refused.error()).find("请提供库授权参数"), std::string::npos);
  // The mount flag builds a key with the other host in it, so this misses the cache and binds at
  // the other endpoint. The fixture's endpoint still shows one call.
  auto client = getOrgClient(lib.cmd);
  ASSERT_TRUE(client) << describe(client.error());
  EXPECT_EQ(client->OrgClientID, "other-id");
  EXPECT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(bindCalls(), 1);
}

TEST_F(ClientsTest, EnterpriseCredentialsPreferTheGroupFlagsOverTheEnvironment) {
  EnvGuard id{"VELORA_CLIENT_ID", std::string("env-id")};
  EnvGuard secret{"VELORA_CLIENT_SECRET", std::string("env-secret")};
  // No group flags are set yet, so both fields come from the environment.
  EXPECT_EQ(getClient().ClientID, "env-id");
  // Precedence is per field. The flag id wins, and the empty flag secret falls back to the
  // environment secret.
  setEntClientCredentials("flag-id", "");
  auto client = getOpenClient();
  EXPECT_EQ(client.ClientID, "flag-id");
  EXPECT_EQ(client.ClientSecret, "env-secret");
  EXPECT_EQ(client.BaseURL, endpoint_.url());
}

TEST_F(ClientsTest, AutomaticBindingCallsOnceWithinTheHourAndKeepsTheLastBinding) {
  setEntClientCredentials("ent-id", "ent-secret");
  // The first run binds and caches the result. The second run has the same host, enterprise id and
  // mount, so it is served from the cache and no second bind request is made.
  for (int run = 0; run < 2; ++run) {
    LibraryCommand lib{{"mount-id", "101"}, {"title", "docs"}};
    auto client = getOrgClient(lib.cmd);
    ASSERT_TRUE(client) << describe(client.error());
    EXPECT_EQ(client->OrgClientID, "bound-id");
    EXPECT_EQ(client->OrgClientSecret, "bound-secret");
  }
  EXPECT_EQ(bindCalls(), 1);
  const auto sent = endpoint_.requests().front();
  // Only the flags that were set are sent as form fields, so org_id is absent when only --mount-id
  // and --title were given.
  EXPECT_NE(sent.find("mount_id=101"), std::string::npos);
  EXPECT_NE(sent.find("title=docs"), std::string::npos);
  EXPECT_EQ(sent.find("org_id="), std::string::npos);

  // Without any library flag the last binding serves, also over a partly given pair.
  LibraryCommand bare{{"org-client-id", "ignored-id"}};
  // No library flag is set, so the last binding is used. The lone --org-client-id without a secret
  // does not count as explicit credentials.
  auto client = getOrgClient(bare.cmd);
  ASSERT_TRUE(client) << describe(client.error());
  EXPECT_EQ(client->OrgClientID, "bound-id");
  EXPECT_EQ(client->OrgClientSecret, "bound-secret");
  EXPECT_EQ(bindCalls(), 1);

  // A different field makes a different key and a new binding.
  LibraryCommand byOrg{{"org-id", "101"}};
  // --org-id 101 puts 101 in the org field instead of the mount field, so the key differs and a
  // new bind request is made.
  ASSERT_TRUE(getOrgClient(byOrg.cmd));
  EXPECT_EQ(bindCalls(), 2);
}

TEST_F(ClientsTest, ExpiredEntriesAreBoundAgainAndAnExpiredLastBindingIsRefused) {
  // One second in the past is enough to count as expired.
  const auto past = auth::now() - std::chrono::seconds(1);
  storeCache({{orgBindCacheKey(endpoint_.url(), "ent-id", "", 101), {"old-id", "old-secret", past}},
              {lastBindKey(endpoint_.url()), {"old-id", "old-secret", past}}});
  LibraryCommand bare{};
  // The lookup is refused because the last binding has expired. This happens before enterprise
  // credentials are needed, since none are set here.
  auto refused = getOrgClient(bare.cmd);
  ASSERT_FALSE(refused);
  EXPECT_NE(describe(refused.error()).find("auth: 请提供库授权参数: 通过 --org-id/--mount-id 自动获取库授权"),
            std::string::npos);

  setEntClientCredentials("ent-id", "ent-secret");
  LibraryCommand lib{{"mount-id", "101"}};
  // The cached entry for mount 101 has expired, so the library is bound again rather than served
  // stale.
  auto client = getOrgClient(lib.cmd);
  ASSERT_TRUE(client) << describe(client.error());
  EXPECT_EQ(client->OrgClientID, "bound-id");
  EXPECT_EQ(bindCalls(), 1);
  const auto cache = loadOrgBindCache(dir());
  // The fresh binding replaces the last binding, and its expiry lies about an hour ahead.
  EXPECT_GT(cache.at(lastBindKey(endpoint_.url())).ExpiresAt, auth::now() + std::chrono::minutes(59));
}

TEST_F(ClientsTest, ExplicitCredentialsNeedNoCacheAndBindingNeedsEnterpriseCredentials) {
  EnvGuard secret{"VELORA_ORG_CLIENT_SECRET", std::string("env-org-secret")};
  LibraryCommand lib{{"org-client-id", "flag-org-id"}};
  // --org-client-id from the flag pairs with the secret from the environment. Explicit credentials
  // skip the cache and binding altogether.
  auto client = getOrgClient(lib.cmd);
  ASSERT_TRUE(client) << describe(client.error());
  EXPECT_EQ(client->OrgClientID, "flag-org-id");
  EXPECT_EQ(client->OrgClientSecret, "env-org-secret");

  LibraryCommand bind{{"org-id", "7"}};
  // --org-id asks for automatic binding, which is refused without enterprise credentials before
  // any request is sent.
  auto refused = getOrgClient(bind.cmd);
  ASSERT_FALSE(refused);
  EXPECT_EQ(describe(refused.error()),
            "auth: 自动获取库授权需要企业凭证，请通过 --client-id/--client-secret 或环境变量 "
            "VELORA_CLIENT_ID/VELORA_CLIENT_SECRET 设置");
  EXPECT_EQ(bindCalls(), 0);
}

TEST_F(ClientsTest, FailedBindingWrapsTheServiceError) {
  TokenEndpoint failing{R"({"error_code":40401,"error_msg":"library not found"})"};
  EnvGuard host{"VELORA_API_HOST", failing.url()};
  setEntClientCredentials("ent-id", "ent-secret");
  LibraryCommand lib{{"mount-id", "9"}};
  // The endpoint answers with an error code and message instead of a pair, so binding fails.
  auto client = getOrgClient(lib.cmd);
  ASSERT_FALSE(client);
  EXPECT_EQ(errorText(client.error()).rfind("自动获取库授权失败: ", 0), 0u) << errorText(client.error());
  // A failed binding leaves nothing in the cache.
  EXPECT_TRUE(loadOrgBindCache(dir()).empty());
}

TEST_F(ClientsTest, CacheReadsTheOlderPlainFileOnceAndTreatsDamageAsEmpty) {
  ASSERT_EQ(platform::makeDirs(dir(), 0700), nullptr);
  const std::string plain = dir() + "/" + kPlainOrgBindCacheFile;
  // Writes the older plain JSON file directly, as the cache was once stored, so loading has to
  // read it.
  std::ofstream(plain) << R"({"last_bind":{"org_client_id":"p-id","org_client_secret":"p-secret",)"
                       << R"("expires_at":"2999-01-01T00:00:00Z"}})";
  auto cache = loadOrgBindCache(dir());
  ASSERT_EQ(cache.count("last_bind"), 1u);
  EXPECT_EQ(cache["last_bind"].OrgClientSecret, "p-secret");
  // Saving writes to the keychain store and deletes the plain file, so the plain file is read only
  // until the first save.
  ASSERT_EQ(saveOrgBindCache(dir(), cache), nullptr);
  EXPECT_FALSE(std::filesystem::exists(plain));
  EXPECT_EQ(loadOrgBindCache(dir()).at("last_bind").OrgClientID, "p-id");

  // Truncated JSON, an array instead of an object, a numeric id and an unparsable expiry are each
  // read as an empty cache rather than an error.
  for (const char* damaged : {"{", "[1,2]", R"({"k":{"org_client_id":5}})", R"({"k":{"expires_at":"soon"}})"}) {
    auto store = keychain::openKeychain(dir());
    ASSERT_TRUE(store);
    ASSERT_EQ((*store)->set(keychain::serviceName(), kOrgBindCacheAccount, damaged), nullptr);
    EXPECT_TRUE(loadOrgBindCache(dir()).empty()) << damaged;
  }
}

TEST_F(ClientsTest, BearerModeNeedsNoLoginButPersonalSigningStillNeedsTheSecret) {
  setBearerToken("bearer-token");
  // A bearer token alone makes a user client without a stored login, and there is nothing to
  // refresh it with.
  auto client = getUserClient();
  ASSERT_TRUE(client) << describe(client.error());
  EXPECT_EQ(client->BearerToken, "bearer-token");
  EXPECT_FALSE(client->Refresher);
  // Signing with personal credentials still needs the secret and id, which the bearer token does
  // not supply.
  auto secret = getSecret();
  ASSERT_FALSE(secret);
  EXPECT_EQ(describe(secret.error()), "auth: 请设置环境变量 VELORA_USER_CLIENT_SECRET 或先登录");
  auto id = getUserClientID();
  ASSERT_FALSE(id);
  EXPECT_EQ(describe(id.error()), "auth: 请设置环境变量 VELORA_USER_CLIENT_ID 或先登录");

  ASSERT_EQ(auth::saveVeloraUserCredentials(dir(), "stored-id", "stored-secret"), nullptr);
  // The stored login supplies the secret, while the environment id takes over the id once it is
  // set.
  EXPECT_EQ(getSecret().value_or(""), "stored-secret");
  EnvGuard env{"VELORA_USER_CLIENT_ID", std::string("env-id")};
  EXPECT_EQ(getUserClientID().value_or(""), "env-id");
}

TEST_F(ClientsTest, WithoutBearerTokenTheStoredLoginIsRequired) {
  auto client = getUserClient();
  ASSERT_FALSE(client);
  // Without a bearer token and with no stored login, the user client is refused with the re-login
  // message.
  EXPECT_EQ(describe(client.error()), "auth: 登录已失效，请重新登录 (lvc auth login)");
}

TEST_F(ClientsTest, IdentityHeadersCarryTheAgentAndTheRunVariables) {
  EnvGuard agent{"LVC_AGENT", std::string("ci-bot")};
  EnvGuard trace{"LVC_TRACE_ID", std::string("t-1")};
  // An empty session variable and an unset message variable are both left out of the headers.
  EnvGuard session{"LVC_SESSION_ID", std::string("")};
  EnvGuard message{"LVC_MESSAGE_ID", std::nullopt};
  auto headers = resolveIdentityHeaders(dir());
  auto identity = auth::load(dir());
  ASSERT_TRUE(identity);
  const std::map<std::string, std::string> want{{"x-lvc-agent", "ci-bot"},
                                                {"x-lvc-agent-id", identity->AgentID},
                                                {"x-lvc-scenario-code", "com.lorvu.cli"},
                                                {"x-lvc-source", "lvc"},
                                                {"x-lvc-trace-id", "t-1"}};
  EXPECT_EQ(headers, want);
  // The agent id comes from the identity stored in the config directory, so a second call returns
  // the same id.
  EXPECT_EQ(resolveIdentityHeaders(dir()).at("x-lvc-agent-id"), identity->AgentID);
}

}  // namespace
}  // namespace lvc::app
