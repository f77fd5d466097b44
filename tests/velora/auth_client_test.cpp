/*
 * Drives the token client against an emulator process shared by the whole suite. The tests check
 * the form fields sent for password and refresh grants, how answers map to token pairs or errors,
 * and what the debug log reveals. SetUp clears recorded requests and injected faults before each
 * test, so onlyRequest() sees only that test's traffic, and login() performs a real login and then
 * clears again. A stub server and a refusing port cover the transport failures the emulator does
 * not produce.
 */
#include "velora/api/auth_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "errors/error.hpp"
#include "support/emulator_process.hpp"
#include "support/log_capture.hpp"
#include "support/refusing_port.hpp"
#include "support/stub_server.hpp"
#include "velora/pinned_clock.hpp"

namespace lvc::velora {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kPasswordMD5 = "3ed3fd8b4e36c238e0244fc0a5b312c1";  // md5("emu-password")
// Device fields sent with a login; info is a JSON text that must reach the server unchanged as a
// form value.
const ParamMap kDevice{{"info", R"j({"BRAND":"b","CLIENT_ID":"emu-user-client-id","DISPLAY":"h(CLI)","VERSION":"v"})j"},
                       {"device", "machine-1"}};

// Collects the parameter names of one recorded request, so a test can assert the exact set sent.
std::set<std::string> names(const json& params) {
  std::set<std::string> out;
  for (const auto& [k, v] : params.items()) out.insert(k);
  return out;
}

class AuthClientTest : public ::testing::Test {
 protected:
  // The emulator lives for the whole suite, so tests share its state apart from what SetUp clears.
  static void SetUpTestSuite() { emulator_ = std::make_unique<testsupport::EmulatorProcess>(); }
  static void TearDownTestSuite() { emulator_.reset(); }
  void SetUp() override {
    ASSERT_FALSE(emulator_->baseURL().empty());
    emulator_->clearRequests();
    // Faults added by an earlier test would otherwise still apply to this one.
    httplib::Client(emulator_->baseURL()).Delete("/__emulator/faults");
  }

  AuthClient client() const {
    return newAuthClient("emu-user-client-id", "emu-user-client-secret", emulator_->baseURL(), {});
  }
  // The one request the emulator received since the last clear.
  json onlyRequest() const {
    json list = emulator_->requests()["requests"];
    EXPECT_EQ(list.size(), 1u) << list.dump();
    // The size expectation records any mismatch, and an empty list still yields a value for the
    // caller.
    return list.empty() ? json::object() : list.back();
  }
  TokenResponse login() {
    AuthClient c = client();
    auto res = loginByPassword(c, "emu", "emu-password", kDevice);
    EXPECT_TRUE(res.has_value()) << errorText(res.error());
    // Clears the login's own request so that the test's next exchange is the only one recorded.
    emulator_->clearRequests();
    // On failure an empty pair comes back after the expectation has already logged the error.
    return res.value_or(TokenResponse{});
  }

  static std::unique_ptr<testsupport::EmulatorProcess> emulator_;
  // Pins the clock for each test, which the dateline comparison with kPinnedNow depends on.
  testsupport::PinnedClock clock_;
};

std::unique_ptr<testsupport::EmulatorProcess> AuthClientTest::emulator_;

TEST_F(AuthClientTest, LoginSendsSignedPasswordGrantWithDeviceAndReturnsThePair) {
  AuthClient c = client();
  auto res = loginByPassword(c, "emu", "emu-password", kDevice);

  ASSERT_TRUE(res.has_value()) << errorText(res.error());
  EXPECT_FALSE(res->AccessToken.empty());
  EXPECT_FALSE(res->RefreshToken.empty());
  // These lifetimes are the emulator's answer for a login.
  EXPECT_EQ(res->ExpiresIn, 7200);
  EXPECT_EQ(res->RefreshExpiresIn, 2592000);
  EXPECT_EQ(res->Error, "");

  const json req = onlyRequest();
  EXPECT_EQ(req["method"], "POST");
  EXPECT_EQ(req["path"], kTokenEndpoint);
  EXPECT_EQ(req["status"], 200);
  EXPECT_EQ(req["headers"]["Content-Type"], "application/x-www-form-urlencoded");
  const json& p = req["params"];
  // The exact set shows that the client adds only client_id, grant_type, dateline and sign to the
  // caller's fields, and the password goes out as its MD5 hex.
  EXPECT_EQ(names(p), (std::set<std::string>{"client_id", "grant_type", "dateline", "username", "password", "info",
                                             "device", "sign"}));
  EXPECT_EQ(p["client_id"], "emu-user-client-id");
  EXPECT_EQ(p["grant_type"], "password");
  EXPECT_EQ(p["dateline"], std::to_string(testsupport::kPinnedNow));
  EXPECT_EQ(p["username"], "emu");
  EXPECT_EQ(p["password"], kPasswordMD5);
  EXPECT_EQ(p["info"], kDevice.at("info"));
  EXPECT_EQ(p["device"], "machine-1");
}

TEST_F(AuthClientTest, OAuthErrorAnswersBecomePlainErrorsForTheCallerToCategorise) {
  struct Case {
    const char* name;
    std::string user, password, secret;
    std::string text;
  };
  const Case cases[] = {
      {"wrong password", "emu", "not-the-password", "emu-user-client-secret",
       "invalid_grant: invalid username or password"},
      {"unknown user", "nobody", "emu-password", "emu-user-client-secret",
       "invalid_grant: invalid username or password"},
      {"wrong signing secret", "emu", "emu-password", "other-secret", "invalid_client: sign error"},
  };
  for (const auto& c : cases) {
    // The third case changes only the signing secret, so the emulator rejects the signature rather
    // than the credentials.
    AuthClient ac = newAuthClient("emu-user-client-id", c.secret, emulator_->baseURL(), {});
    auto res = loginByPassword(ac, c.user, c.password, {});
    ASSERT_FALSE(res.has_value()) << c.name;
    EXPECT_EQ(errorText(res.error()), c.text) << c.name;
    // No category of its own: the login and refresh commands wrap it as an "auth" error.
    EXPECT_EQ(findError<errors::Error>(res.error()), nullptr) << c.name;
  }
}

TEST_F(AuthClientTest, RefreshRotatesThePairAndTheUsedTokenIsRefused) {
  const TokenResponse first = login();
  AuthClient c = client();

  // Refreshing rotates both tokens; reusing the old refresh token afterwards is refused, as the
  // end of the test checks.
  auto refreshed = refreshToken(c, first.RefreshToken, "machine-1");
  ASSERT_TRUE(refreshed.has_value()) << errorText(refreshed.error());
  EXPECT_FALSE(refreshed->AccessToken.empty());
  EXPECT_NE(refreshed->RefreshToken, first.RefreshToken);
  EXPECT_EQ(refreshed->ExpiresIn, 7200);

  const json p = onlyRequest()["params"];
  EXPECT_EQ(names(p),
            (std::set<std::string>{"client_id", "grant_type", "dateline", "refresh_token", "device", "sign"}));
  EXPECT_EQ(p["grant_type"], "refresh_token");
  EXPECT_EQ(p["refresh_token"], first.RefreshToken);
  EXPECT_EQ(p["device"], "machine-1");

  auto reused = refreshToken(c, first.RefreshToken, "machine-1");
  ASSERT_FALSE(reused.has_value());
  EXPECT_EQ(errorText(reused.error()), "invalid_grant: invalid refresh token");
}

TEST_F(AuthClientTest, RefreshWithARevokedTokenFailsAndWithoutMachineIdSendsNoDevice) {
  const TokenResponse pair = login();
  // Revokes the refresh token inside the emulator, without going through the client.
  httplib::Client(emulator_->baseURL())
      .Post("/__emulator/tokens", json{{"revoke", pair.RefreshToken}}.dump(), "application/json");
  AuthClient c = client();

  // An empty machine id means no device field is sent at all.
  auto res = refreshToken(c, pair.RefreshToken, "");

  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(errorText(res.error()), "invalid_grant: invalid refresh token");
  EXPECT_FALSE(onlyRequest()["params"].contains("device"));
}

TEST_F(AuthClientTest, CallerParametersOverlayTheDefaultsBeforeSigning) {
  const TokenResponse pair = login();
  AuthClient c = client();

  // requestToken is the lower-level call: caller values such as dateline replace the defaults
  // before the sign is computed, so the emulator still accepts the request.
  auto res = requestToken(c, "refresh_token", {{"refresh_token", pair.RefreshToken}, {"dateline", "42"}});

  ASSERT_TRUE(res.has_value()) << errorText(res.error());
  EXPECT_EQ(onlyRequest()["params"]["dateline"], "42");
}

TEST_F(AuthClientTest, AnswerShapesDecideTheOutcomeNotTheHTTPStatus) {
  struct Case {
    const char* name;
    json fault;
    std::string text;  // empty: success
    const char* category = nullptr;
  };
  const json pair = {{"access_token", "a"}, {"expires_in", 1}, {"refresh_token", "r"}, {"refresh_expires_in", 2}};
  // The HTTP status does not decide the outcome. A token pair with status 500 succeeds, and an
  // OAuth error with status 200 fails. Only a service error_code yields a categorised error.
  const Case cases[] = {
      {"token pair with HTTP 500", {{"kind", "http500"}, {"body", pair.dump()}}, ""},
      {"OAuth error with HTTP 200",
       {{"kind", "error_body"}, {"body", R"({"error":"invalid_request"})"}},
       "invalid_request: "},
      {"service error code alone",
       {{"kind", "error_body"}, {"error_code", 50000}, {"error_msg", "busy"}},
       "error_code: 50000, error_msg: busy",
       "api"},
      {"not JSON", {{"kind", "error_body"}, {"body", "<html>gateway</html>"}}, "解析响应失败: "},
      {"integer as text",
       {{"kind", "error_body"}, {"body", R"({"access_token":"a","expires_in":"7200"})"}},
       "解析响应失败: "},
      {"connection dropped", {{"kind", "drop"}}, "请求失败: "},
  };
  for (const auto& c : cases) {
    json fault = c.fault;
    // Faults are added per case, and SetUp clears them only between tests.
    fault["path"] = kTokenEndpoint;
    emulator_->addFault(fault);
    AuthClient ac = client();
    auto res = loginByPassword(ac, "emu", "emu-password", {});
    if (c.text.empty()) {
      ASSERT_TRUE(res.has_value()) << c.name << ": " << errorText(res.error());
      EXPECT_EQ(res->AccessToken, "a") << c.name;
      continue;
    }
    ASSERT_FALSE(res.has_value()) << c.name;
    EXPECT_TRUE(errorText(res.error()).starts_with(c.text)) << c.name << ": " << errorText(res.error());
    const auto* record = findError<errors::Error>(res.error());
    // A missing record compares as the empty string, which matches the cases that give no
    // category.
    EXPECT_EQ(record ? record->category : "", c.category ? c.category : "") << c.name;
  }
}

// Answers the token path with the first bytes of a longer body, then closes the connection.
void cutAnswersShort(testsupport::StubServer& server) {
  // Announces 100 bytes but writes 5 and returns false, so the connection closes with the body
  // incomplete.
  server.routes().Post(kTokenEndpoint, [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write(R"({"acc)", 5);
      return false;
    });
  });
}

TEST(AuthClientTransport, NoAnswerAndACutAnswerAreTold) {
  testsupport::RefusingPort refusing;
  testsupport::StubServer cut;
  cutAnswersShort(cut);
  ASSERT_TRUE(cut.start());
  // A refused connection fails while sending and the short body fails while reading, and each
  // failure gets its own message prefix.
  const std::pair<std::string, std::string> cases[] = {{refusing.url(), "请求失败: "}, {cut.base(), "读取响应失败: "}};
  for (const auto& [url, prefix] : cases) {
    AuthClient c = newAuthClient("id", "secret", url, {});
    auto res = refreshToken(c, "r", "");
    ASSERT_FALSE(res.has_value()) << url;
    EXPECT_TRUE(errorText(res.error()).starts_with(prefix)) << errorText(res.error());
  }
}

TEST_F(AuthClientTest, DebugLogShowsTheExchangeWithoutSecrets) {
  testsupport::LogCapture log;
  AuthClient c = client();
  auto res = loginByPassword(c, "emu", "emu-password", kDevice);
  ASSERT_TRUE(res.has_value()) << errorText(res.error());
  // The signature actually sent is read back from the emulator so the log can be searched for it.
  const json sent = onlyRequest()["params"];

  const std::string& text = log.text();
  EXPECT_NE(text.find("velora auth request"), std::string::npos);
  EXPECT_NE(text.find("velora auth response"), std::string::npos);
  // The escaped quotes show the request parameters logged as JSON text inside a string, with the
  // username left visible.
  EXPECT_NE(text.find(R"(\"username\":\"emu\")"), std::string::npos) << text;
  EXPECT_NE(text.find("***REDACTED***"), std::string::npos);
  // Covers the plain password, its MD5, the sent signature and both returned tokens.
  for (const std::string& secret : {std::string("emu-password"), std::string(kPasswordMD5),
                                    sent["sign"].get<std::string>(), res->AccessToken, res->RefreshToken}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

// An answer that is not JSON (a proxy or a misconfigured gateway echoing the form) may carry anything.
TEST_F(AuthClientTest, DebugLogHidesATokenAnswerThatIsNotJsonAsAWhole) {
  // A form-encoded body carrying tokens is not JSON, so redaction cannot pick out keys, yet no
  // part of the tokens may appear in the log.
  emulator_->addFault({{"path", kTokenEndpoint}, {"kind", "error_body"},
                       {"body", "access_token=leaked-access&refresh_token=leaked-refresh"}});
  testsupport::LogCapture log;
  AuthClient c = client();
  auto res = loginByPassword(c, "emu", "emu-password", kDevice);
  ASSERT_FALSE(res.has_value());
  const std::string& text = log.text();
  EXPECT_NE(text.find("velora auth response"), std::string::npos) << text;
  EXPECT_EQ(text.find("leaked-"), std::string::npos) << text;
  EXPECT_NE(text.find("***REDACTED***"), std::string::npos) << text;
}

TEST(TokenResponseRecord, PrintsDeclaredOrderAndLeavesEmptyOptionalsOut) {
  // Fields print in declaration order, and device_count, error and error_description are written
  // only once they are set.
  TokenResponse r{.AccessToken = "a", .ExpiresIn = 1, .RefreshToken = "r", .RefreshExpiresIn = 2};
  EXPECT_EQ(tokenResponseRecord(r).dump(),
            R"({"access_token":"a","expires_in":1,"refresh_token":"r","refresh_expires_in":2})");
  r.DeviceCount = 3;
  r.Error = "e";
  r.ErrorDesc = "d";
  EXPECT_EQ(tokenResponseRecord(r).dump(),
            R"({"access_token":"a","expires_in":1,"refresh_token":"r","refresh_expires_in":2,"device_count":3,)"
            R"("error":"e","error_description":"d"})");
}

}  // namespace
}  // namespace lvc::velora
