/*
 * Tests how a run's Session resolves enterprise, library and personal clients from group flags,
 * the environment and stored state, and how library bindings are cached on disk. The SessionTest
 * fixture points the config directory at a temp dir. It aims the API host at a local TokenEndpoint
 * that answers every request with one fixed binding, and it unsets every credential variable, so a
 * session sees only what a test sets. orgClient() builds a fresh session per call, so any reuse
 * between calls must come from the bind cache in dir(). bindCalls() counts bind requests to prove
 * it. Later tests cover identity headers, in-process runs, request gating and how the output
 * format is decided.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/auth_token_endpoint.hpp"
#include "app/commands/command_kit.hpp"
#include "app/run/root_command.hpp"
#include "app/session/session.hpp"
#include "app/settings/identity_headers.hpp"
#include "auth/identity.hpp"
#include "auth/org_bind_cache.hpp"
#include "auth/user_credentials.hpp"
#include "errors/error.hpp"
#include "keychain/keychain.hpp"
#include "platform/platform.hpp"
#include "support/env_guard.hpp"
#include "support/test_support.hpp"
#include "velora/transport/digest.hpp"
#include "velora/transport/request_gate.hpp"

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

// Renders an error as "category: message" when an errors::Error is in its chain, else as "plain: "
// plus its text, so assertions can check the category and the wording together.
std::string describe(const Err& err) {
  const auto* e = findError<errors::Error>(err);
  return e != nullptr ? e->category + ": " + e->message : "plain: " + errorText(err);
}

// How a library command names its library, as its flags would.
LibraryChoice library(std::initializer_list<std::pair<std::string, std::string>> values) {
  // Unknown names are ignored and a repeated name keeps its last value. mount-id goes through
  // std::stoll, which throws on a non-numeric value.
  LibraryChoice choice;
  for (const auto& [name, value] : values) {
    if (name == "org-id") choice.orgId = value;
    if (name == "mount-id") choice.mountId = std::stoll(value);
    if (name == "title") choice.title = value;
    if (name == "org-client-id") choice.orgClientId = value;
    if (name == "org-client-secret") choice.orgClientSecret = value;
  }
  return choice;
}

// Members are initialized in declaration order, and the guards rely on it: tmp_ comes before
// config_, and endpoint_ before host_, because those initializers read the earlier member's path
// or URL.
class SessionTest : public ::testing::Test {
 protected:
  // With an empty temp path the config guard would point at "/cfg", so the test stops before any
  // session is made.
  void SetUp() override { ASSERT_FALSE(tmp_.path().empty()); }
  // A run's session made now, from the environment as it is, with the group flags given.
  std::unique_ptr<Session> session(GlobalFlags flags = {}) {
    // Settings are read from the environment at this moment, so a guard set later in a test only
    // affects sessions made after it. out_ serves as both writers.
    auto made = std::make_unique<Session>(settingsFromEnvironment(flags), [] { return false; }, out_, out_);
    // ent_ stands in for the enterprise group flags. An empty field leaves that half to the
    // environment, as EnterpriseCredentialsPreferTheGroupFlagsOverTheEnvironment shows.
    made->setEntCredentials(ent_);
    return made;
  }
  Result<velora::OrgClient> orgClient(const LibraryChoice& choice) {
    auto s = session();
    s->setLibraryChoice(choice);
    return s->orgClient();
  }
  std::string dir() const { return tmp_.path() + "/cfg"; }
  int bindCalls() const {
    int n = 0;
    // Only requests to the fixture's own endpoint are counted. Binds served by another
    // TokenEndpoint show up in that endpoint's requests instead.
    for (const auto& r : endpoint_.requests()) n += r.find("/m-open/1/org/bind") != std::string::npos;
    return n;
  }
  // Saves through the same function the session uses, so tests can seed entries such as already
  // expired ones.
  void storeCache(const OrgBindCache& cache) { ASSERT_EQ(saveOrgBindCache(dir(), cache), nullptr); }

  testsupport::TempDir tmp_{"lvc-clients"};
  io::StringWriter out_;
  EntCredentials ent_;
  // Every request to this endpoint gets this pair, which is why successful binds in these tests
  // yield "bound-id" and "bound-secret".
  TokenEndpoint endpoint_{R"({"org_client_id":"bound-id","org_client_secret":"bound-secret"})"};
  EnvGuard config_{"LVC_CONFIG_DIR", tmp_.path() + "/cfg"};
  EnvGuard host_{"VELORA_API_HOST", endpoint_.url()};
  // A guard given std::nullopt unsets the variable for the test and restores its earlier value
  // afterwards.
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

// The key is the sha256 hex of the host, a space, the enterprise id and the secret's digest,
// followed by the library id and the mount id in separate colon fields. So library "5" with mount
// 0 differs from no library with mount 5. The second case shows the scheme is lower-cased and a
// trailing slash dropped before hashing.
TEST_F(SessionTest, BindingKeyPlacesServiceLibraryIdAndMountIdInDifferentFields) {
  constexpr const char* kHost = "https://api.example.test";
  const auth::BindingOwner owner{"ent", "s"};
  const std::string secretDigest = velora::sha256Hex("s");
  EXPECT_EQ(orgBindCacheKey(kHost, owner, "5", 0),
            velora::sha256Hex("https://api.example.test ent:" + secretDigest + ":5:0"));
  EXPECT_EQ(orgBindCacheKey("HTTPS://api.example.test/", owner, "", 5),
            velora::sha256Hex("https://api.example.test ent:" + secretDigest + "::5"));
  EXPECT_NE(orgBindCacheKey(kHost, owner, "5", 0), orgBindCacheKey(kHost, owner, "", 5));
  EXPECT_NE(orgBindCacheKey(kHost, owner, "5", 0), orgBindCacheKey("http://127.0.0.1:1", owner, "5", 0));
  EXPECT_NE(orgBindCacheKey(kHost, owner, "5", 0), orgBindCacheKey(kHost, {"ent", "other"}, "5", 0));
  EXPECT_EQ(orgBindCacheKey(kHost, owner, "", 5).size(), 64u);
  // The last-binding key has no library fields. One host and one enterprise id and secret share it
  // across libraries, but no other enterprise id does.
  EXPECT_EQ(lastBindKey(kHost, owner), "last_bind " + velora::sha256Hex("https://api.example.test ent:" + secretDigest));
  EXPECT_NE(lastBindKey(kHost, owner), lastBindKey(kHost, {"other-ent", "s"}));
}

// Bindings obtained from one service are never offered to another.
TEST_F(SessionTest, BindingsServeOnlyTheServiceThatMadeThem) {
  // The first bind goes to the fixture's endpoint and is saved under keys built from that host.
  ent_ = {"ent-id", "ent-secret"};
  const LibraryChoice lib = library({{"mount-id", "101"}});
  ASSERT_TRUE(orgClient(lib));
  EXPECT_EQ(bindCalls(), 1);

  TokenEndpoint other{R"({"org_client_id":"other-id","org_client_secret":"other-secret"})"};
  // Changing the host changes every key. The bare request finds no last binding, and the mount 101
  // request binds again at the other endpoint, so the fixture endpoint's count stays at one.
  EnvGuard host{"VELORA_API_HOST", other.url()};
  const LibraryChoice bare = library({});
  auto refused = orgClient(bare);
  ASSERT_FALSE(refused) << "the last binding belongs to the first service";
  EXPECT_NE(describe(refused.error()).find("请提供库授权参数"), std::string::npos);
  auto client = orgClient(lib);
  ASSERT_TRUE(client) << describe(client.error());
  EXPECT_EQ(client->OrgClientID, "other-id");
  EXPECT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(bindCalls(), 1);
}

TEST_F(SessionTest, EnterpriseCredentialsPreferTheGroupFlagsOverTheEnvironment) {
  EnvGuard id{"VELORA_CLIENT_ID", std::string("env-id")};
  EnvGuard secret{"VELORA_CLIENT_SECRET", std::string("env-secret")};
  // An empty ent_ leaves both fields to the environment. Below, the flag id wins while the empty
  // flag secret still falls back to VELORA_CLIENT_SECRET, field by field.
  EXPECT_EQ(session()->entClient().ClientID, "env-id");
  ent_ = {"flag-id", ""};
  auto client = session()->entClient();
  EXPECT_EQ(client.ClientID, "flag-id");
  EXPECT_EQ(client.ClientSecret, "env-secret");
  EXPECT_EQ(client.BaseURL, endpoint_.url());
}

TEST_F(SessionTest, AutomaticBindingCallsOnceWithinTheHourAndKeepsTheLastBinding) {
  ent_ = {"ent-id", "ent-secret"};
  // Each iteration uses a fresh session. The second one is served from the cache the first wrote,
  // so only one bind request is sent.
  for (int run = 0; run < 2; ++run) {
    const LibraryChoice lib = library({{"mount-id", "101"}, {"title", "docs"}});
    auto client = orgClient(lib);
    ASSERT_TRUE(client) << describe(client.error());
    EXPECT_EQ(client->OrgClientID, "bound-id");
    EXPECT_EQ(client->OrgClientSecret, "bound-secret");
  }
  EXPECT_EQ(bindCalls(), 1);
  // The bind form carries only the fields that were set, so a mount id and title with no org_id.
  const auto sent = endpoint_.requests().front();
  EXPECT_NE(sent.find("mount_id=101"), std::string::npos);
  EXPECT_NE(sent.find("title=docs"), std::string::npos);
  EXPECT_EQ(sent.find("org_id="), std::string::npos);

  // Without any library flag the last binding of the same enterprise application serves.
  auto client = orgClient({});
  ASSERT_TRUE(client) << describe(client.error());
  EXPECT_EQ(client->OrgClientID, "bound-id");
  EXPECT_EQ(client->OrgClientSecret, "bound-secret");
  EXPECT_EQ(bindCalls(), 1);

  // Half a pair of library credentials is refused, never completed by the last binding.
  auto half = orgClient(library({{"org-client-id", "library-2"}}));
  ASSERT_FALSE(half);
  // Exit code 3 is what this refusal must map to. The error text is printed only on failure.
  EXPECT_EQ(errors::exitCode(half.error()), 3) << describe(half.error());

  // Another enterprise application, or the same one with a wrong secret, reaches no binding of this one.
  ent_ = {"other-ent", "other-secret"};
  EXPECT_FALSE(orgClient({}));
  ent_ = {"ent-id", "wrong-secret"};
  EXPECT_FALSE(orgClient({}));
  ASSERT_TRUE(orgClient(library({{"mount-id", "101"}, {"title", "docs"}})));
  // The wrong secret changes the secret digest in the key, so the stored mount 101 entry is not
  // found and a second bind is made. The two refused calls above send nothing.
  EXPECT_EQ(bindCalls(), 2) << "a wrong secret never hits the cache";
  ent_ = {"ent-id", "ent-secret"};

  // A different field makes a different key and a new binding.
  const LibraryChoice byOrg = library({{"org-id", "101"}});
  // org-id 101 fills the library-id field, not the mount field, so it hashes to a new key and
  // triggers a third bind.
  ASSERT_TRUE(orgClient(byOrg));
  EXPECT_EQ(bindCalls(), 3);
}

TEST_F(SessionTest, ExpiredEntriesAreBoundAgainAndAnExpiredLastBindingIsRefused) {
  // Both seeded entries expired one second ago. The bare request must refuse the stale last
  // binding rather than use it, and the mount request must bind afresh.
  const auto past = auth::now() - std::chrono::seconds(1);
  const auth::BindingOwner owner{"ent-id", "ent-secret"};
  storeCache({{orgBindCacheKey(endpoint_.url(), owner, "", 101), {"old-id", "old-secret", past}},
              {lastBindKey(endpoint_.url(), owner), {"old-id", "old-secret", past}}});
  ent_ = {"ent-id", "ent-secret"};
  const LibraryChoice bare = library({});
  auto refused = orgClient(bare);
  ASSERT_FALSE(refused);
  EXPECT_NE(describe(refused.error()).find("auth: 请提供库授权参数: 通过 --org-id/--mount-id 自动获取库授权"),
            std::string::npos);

  const LibraryChoice lib = library({{"mount-id", "101"}});
  auto client = orgClient(lib);
  ASSERT_TRUE(client) << describe(client.error());
  EXPECT_EQ(client->OrgClientID, "bound-id");
  EXPECT_EQ(bindCalls(), 1);
  const auto cache = loadOrgBindCache(dir());
  // The new bind rewrites the last-binding entry with an expiry about an hour ahead. The 59-minute
  // bound leaves slack for the test's own running time.
  EXPECT_GT(cache.at(lastBindKey(endpoint_.url(), owner)).ExpiresAt, auth::now() + std::chrono::minutes(59));
}

TEST_F(SessionTest, ExplicitCredentialsNeedNoCacheAndBindingNeedsEnterpriseCredentials) {
  // An explicit library client id needs no bind and takes its secret from
  // VELORA_ORG_CLIENT_SECRET. An org-id request with no enterprise credentials is refused before
  // any request is sent.
  EnvGuard secret{"VELORA_ORG_CLIENT_SECRET", std::string("env-org-secret")};
  const LibraryChoice lib = library({{"org-client-id", "flag-org-id"}});
  auto client = orgClient(lib);
  ASSERT_TRUE(client) << describe(client.error());
  EXPECT_EQ(client->OrgClientID, "flag-org-id");
  EXPECT_EQ(client->OrgClientSecret, "env-org-secret");

  const LibraryChoice bind = library({{"org-id", "7"}});
  auto refused = orgClient(bind);
  ASSERT_FALSE(refused);
  EXPECT_EQ(describe(refused.error()),
            "auth: 自动获取库授权需要企业凭证，请通过 --client-id/--client-secret 或环境变量 "
            "VELORA_CLIENT_ID/VELORA_CLIENT_SECRET 设置");
  EXPECT_EQ(bindCalls(), 0);
}

TEST_F(SessionTest, FailedBindingWrapsTheServiceError) {
  TokenEndpoint failing{R"({"error_code":40401,"error_msg":"library not found"})"};
  EnvGuard host{"VELORA_API_HOST", failing.url()};
  ent_ = {"ent-id", "ent-secret"};
  const LibraryChoice lib = library({{"mount-id", "9"}});
  auto client = orgClient(lib);
  ASSERT_FALSE(client);
  // rfind at position 0 checks that the wrapped prefix starts the text. The empty cache afterwards
  // shows a failed bind stores nothing.
  EXPECT_EQ(errorText(client.error()).rfind("自动获取库授权失败: ", 0), 0u) << errorText(client.error());
  EXPECT_TRUE(loadOrgBindCache(dir()).empty());
}

TEST_F(SessionTest, BindAnswerWithoutCredentialsIsAnErrorAndIsNotKept) {
  // An answer with empty credentials counts as a failed bind with category api, and is not cached
  // either.
  TokenEndpoint empty{R"({"org_client_id":"","org_client_secret":""})"};
  EnvGuard host{"VELORA_API_HOST", empty.url()};
  ent_ = {"ent-id", "ent-secret"};
  auto client = orgClient(library({{"mount-id", "9"}}));
  ASSERT_FALSE(client);
  EXPECT_EQ(describe(client.error()), "api: 自动获取库授权失败: 服务端未返回库授权凭证");
  EXPECT_TRUE(loadOrgBindCache(dir()).empty());
}

TEST_F(SessionTest, CacheReadsTheOlderPlainFileOnceAndTreatsDamageAsEmpty) {
  ASSERT_EQ(platform::makeDirs(dir(), 0700), nullptr);
  // The older plain JSON file is read as a fallback. Saving moves its content into the keychain
  // store and deletes the file, and the reload still finds p-id there.
  const std::string plain = dir() + "/" + kPlainOrgBindCacheFile;
  std::ofstream(plain) << R"({"last_bind":{"org_client_id":"p-id","org_client_secret":"p-secret",)"
                       << R"("expires_at":"2999-01-01T00:00:00Z"}})";
  auto cache = loadOrgBindCache(dir());
  ASSERT_EQ(cache.count("last_bind"), 1u);
  EXPECT_EQ(cache["last_bind"].OrgClientSecret, "p-secret");
  ASSERT_EQ(saveOrgBindCache(dir(), cache), nullptr);
  EXPECT_FALSE(std::filesystem::exists(plain));
  EXPECT_EQ(loadOrgBindCache(dir()).at("last_bind").OrgClientID, "p-id");

  // The damaged values are unparsable JSON, a non-object, a wrong field type and an unparsable
  // expiry. Each is written straight into the cache's keychain account, and loading yields an
  // empty cache rather than an error.
  for (const char* damaged : {"{", "[1,2]", R"({"k":{"org_client_id":5}})", R"({"k":{"expires_at":"soon"}})"}) {
    auto store = keychain::openKeychain(dir());
    ASSERT_TRUE(store);
    ASSERT_EQ((*store)->set(keychain::serviceName(), kOrgBindCacheAccount, damaged), nullptr);
    EXPECT_TRUE(loadOrgBindCache(dir()).empty()) << damaged;
  }
}

TEST_F(SessionTest, BearerModeNeedsNoLoginButPersonalSigningStillNeedsTheSecret) {
  GlobalFlags flags;
  // A bearer token from the global flags is enough for the user client, which then carries no
  // stored token. The signing secret and client id still need the environment or a stored login.
  flags.Token = "bearer-token";
  auto s = session(flags);
  auto client = s->userClient();
  ASSERT_TRUE(client) << describe(client.error());
  EXPECT_EQ(client->BearerToken, "bearer-token");
  EXPECT_FALSE(client->Token);
  auto secret = s->userSecret();
  ASSERT_FALSE(secret);
  EXPECT_EQ(describe(secret.error()), "auth: 请设置环境变量 VELORA_USER_CLIENT_SECRET 或先登录");
  auto id = s->userClientID();
  ASSERT_FALSE(id);
  EXPECT_EQ(describe(id.error()), "auth: 请设置环境变量 VELORA_USER_CLIENT_ID 或先登录");

  ASSERT_EQ(auth::saveVeloraUserCredentials(dir(), "stored-id", "stored-secret"), nullptr);
  // The same session s sees credentials saved after it was built, so the secret is looked up at
  // call time. In the fresh session below, the environment id beats the stored one.
  EXPECT_EQ(s->userSecret().value_or(""), "stored-secret");
  EnvGuard env{"VELORA_USER_CLIENT_ID", std::string("env-id")};
  EXPECT_EQ(session()->userClientID().value_or(""), "env-id");
}

TEST_F(SessionTest, WithoutBearerTokenTheStoredLoginIsRequired) {
  // No bearer token and nothing stored, so the user client is refused with the re-login message.
  auto client = session()->userClient();
  ASSERT_FALSE(client);
  EXPECT_EQ(describe(client.error()), "auth: 登录已失效，请重新登录 (lvc auth login)");
}

TEST_F(SessionTest, IdentityHeadersCarryTheAgentAndTheRunVariables) {
  EnvGuard agent{"LVC_AGENT", std::string("ci-bot")};
  EnvGuard trace{"LVC_TRACE_ID", std::string("t-1")};
  // An empty LVC_SESSION_ID and an unset LVC_MESSAGE_ID both leave their headers out.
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
  // The agent id matches the identity stored under dir() on a second call too, so it is kept
  // rather than made anew.
  EXPECT_EQ(resolveIdentityHeaders(dir()).at("x-lvc-agent-id"), identity->AgentID);
}

// A run function runs in-process with a session holding a client handed in: no login, no environment.
TEST_F(SessionTest, RunFunctionUsesTheClientHandedIn) {
  TokenEndpoint fake{R"({"member_id":7,"member_name":"li"})"};
  EnvGuard userSecret{"VELORA_USER_CLIENT_SECRET", std::string("user-secret")};
  GlobalFlags flags;
  flags.Fields = "member_name";
  auto s = session(flags);
  // useUserClient replaces the client the session would build from a login, so no stored login is
  // needed. The handed-in token is sent as the token parameter.
  s->useUserClient(velora::newUserClient("handed-token", fake.url(), s->httpOptions()));

  ASSERT_EQ(callPersonalAndPrint(*s, velora::PersonalOp::GetAccountInfo, {}), nullptr);

  // Fields = "member_name" keeps only that key, printed as indented JSON to out_.
  EXPECT_EQ(out_.str(), "{\n  \"member_name\": \"li\"\n}\n");
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_NE(fake.requests()[0].find("token=handed-token"), std::string::npos) << fake.requests()[0];
}

TEST_F(SessionTest, DryRunAndMockGateEveryClientItMakes) {
  GlobalFlags flags;
  flags.DryRun = true;
  // Dry run maps to the Describe gate and mock to Refuse. A refused signed request fails with a
  // request-stop error and never reaches the endpoint.
  EXPECT_EQ(session(flags)->httpOptions().gate, velora::RequestGate::Describe);
  flags = {};
  flags.Mock = true;
  EXPECT_EQ(session(flags)->httpOptions().gate, velora::RequestGate::Refuse);
  ent_ = {"ent-id", "ent-secret"};
  auto ent = session(flags)->entClient().doSignedRequest("/m-open/1/op", {});
  ASSERT_FALSE(ent);
  EXPECT_NE(velora::findRequestStop(ent.error()), nullptr);
  EXPECT_TRUE(endpoint_.requests().empty());
}

// The format a command asks for: its own text flag named "format" first, else the global one.
struct PrintingTree {
  // The root's persistent flags are bound to flags. child is the subcommand the tests give local
  // flags to, held as a pointer into root's tree.
  std::unique_ptr<cli::Command> root = std::make_unique<cli::Command>("lvc", "root");
  cli::Command* child;
  GlobalFlags flags;
  PrintingTree() {
    bindPersistentFlags(*root, flags);
    child = &root->addCommand(std::make_unique<cli::Command>("file", "files"));
  }
  output::Printer decided(const std::string& globalFormat) {
    // Starts from the given global format and lets decidePrinting settle it for child.
    output::Printer printer{.format = globalFormat};
    decidePrinting(*child, printer);
    return printer;
  }
};

TEST(PrintingDecision, OwnFormatFlagShadowsTheGlobalOneAndOddValuesGiveJSON) {
  PrintingTree tree;
  // The global value is trimmed and lower-cased, and an unknown value such as yaml becomes json. A
  // local format flag of raw wins over the global table, but an unknown local value such as csv
  // gives json instead of falling back to the global one.
  EXPECT_EQ(tree.decided(" TABLE ").format, "table");
  EXPECT_EQ(tree.decided("yaml").format, "json");
  ASSERT_EQ(tree.child->localFlags().string("format", "", "export format").set("raw"), nullptr);
  EXPECT_EQ(tree.decided("table").format, "raw");
  ASSERT_EQ(tree.child->lookupFlag("format")->set("csv"), nullptr);
  EXPECT_EQ(tree.decided("table").format, "json");
}

TEST(PrintingDecision, OwnJSONSwitchAsksForCompactJSON) {
  PrintingTree tree;
  EXPECT_FALSE(tree.decided("json").compactJSON);
  // Setting a local boolean json flag on the child turns on compact JSON.
  ASSERT_EQ(tree.child->localFlags().boolean("json", false, "json").set("true"), nullptr);
  EXPECT_TRUE(tree.decided("json").compactJSON);
}

}  // namespace
}  // namespace lvc::app
