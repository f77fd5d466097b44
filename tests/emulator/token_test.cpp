// The token endpoint (password login, refresh) and the token controls, through the HTTP server.
#include <nlohmann/json.hpp>

#include "emulator/answer.hpp"
#include "emulator/signing.hpp"
#include "emulator_fixture.hpp"

namespace lvc::emulator {
namespace {

// Used both as the target of token requests and to pick token calls out of the request log.
constexpr const char* kTokenPath = "/m-api/oauth2/token2";
// md5("emu-password"), computed outside the emulator.
constexpr const char* kEmuPasswordMd5 = "3ed3fd8b4e36c238e0244fc0a5b312c1";
// Parameters for listing library 101, used as a probe of whether a token is accepted.
const Params kLs{{"mount_id", "101"}};

// Adds helpers that build signed token requests and read or change tokens through the emulator's
// control endpoint.
class Token : public EmulatorTest {
 protected:
  // Signed the client's way: client_id, grant_type and dateline, all values under the user client secret.
  Reply token_post(Params params, const std::string& client_id = "emu-user-client-id",
                   const std::string& secret = "emu-user-client-secret") {
    // try_emplace keeps any client_id or dateline the caller already set. The signature is taken
    // afterwards, so it covers them too, and with an empty exclude set it covers every parameter.
    params.try_emplace("client_id", client_id);
    params.try_emplace("dateline", "1700000000");
    params["sign"] = signature(params, secret, {});
    return post(kTokenPath, params);
  }
  // The password is passed as its lowercase hex md5 digest, never as plain text.
  Reply login(const std::string& username = "emu", const std::string& password_md5 = kEmuPasswordMd5) {
    return token_post({{"grant_type", "password"},
                       {"username", username},
                       {"password", password_md5},
                       {"info", R"j({"BRAND":"Box","CLIENT_ID":"emu-user-client-id","DISPLAY":"host(CLI)","VERSION":""})j"},
                       {"device", "machine-1"}});
  }
  Reply refresh(const std::string& refresh_token) {
    return token_post({{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}});
  }
  // The control answers 200 when applied, 400 for a malformed body and 404 for an unknown token.
  Reply set_token(const std::string& json_body) { return control("POST", "/__emulator/tokens", json_body); }
  // Seconds left on an access token per the control listing; -1 when it is not listed.
  long long seconds_left(const std::string& access_token) {
    const Reply listing = control("GET", "/__emulator/tokens");
    for (const auto& t : listing.body().at("access_tokens")) {
      // A listed token with a null expires_in has no deadline and gives -2, which is kept apart
      // from -1 for an unlisted token.
      if (t.at("token") == access_token) return t.at("expires_in").is_null() ? -2 : t.at("expires_in").get<long long>();
    }
    return -1;
  }
  // 0 means the token was accepted for a file listing.
  long long ls_code(const std::string& access_token) { return user_get("/m-api/1/file/ls", kLs, access_token).error_code(); }
};

// In this void helper, a failed ASSERT returns from the helper only, and the calling test goes on
// with its remaining checks.
void expect_pair(const Reply& r, long long access_life, long long refresh_life) {
  ASSERT_EQ(r.status, 200) << r.raw;
  ASSERT_FALSE(r.body().contains("error")) << r.raw;
  EXPECT_EQ(r.body().at("expires_in"), access_life);
  EXPECT_EQ(r.body().at("refresh_expires_in"), refresh_life);
  EXPECT_FALSE(r.body().at("access_token").get<std::string>().empty());
  EXPECT_FALSE(r.body().at("refresh_token").get<std::string>().empty());
  EXPECT_NE(r.body().at("access_token"), r.body().at("refresh_token"));
}

TEST_F(Token, PasswordLoginIssuesATokenThePersonalApiAccepts) {
  const Reply r = login();
  // The default lifetimes are 7200 seconds for access and 30*86400 = 2592000 seconds for refresh.
  expect_pair(r, 7200, 30 * 86400);
  const std::string access = r.body().at("access_token");
  EXPECT_EQ(ls_code(access), 0);
  const Reply mounts = user_get("/m-api/1/account/mount", {}, access);
  ASSERT_EQ(mounts.error_code(), 0) << mounts.raw;
  EXPECT_EQ(mounts.body().at("list").at(0).at("member_name"), "Emu User");
  // A bearer header with X-Auth-Type mcp is accepted in place of the token parameter.
  const httplib::Headers bearer{{"Authorization", "Bearer " + access}, {"X-Auth-Type", "mcp"}};
  EXPECT_EQ(get("/m-api/1/file/ls", kLs, bearer).error_code(), 0);
  EXPECT_NE(login().body().at("access_token"), access);  // every login is a new pair
}

TEST_F(Token, RejectedRequestsAnswerOAuthErrorsAndIssueNothing) {
  struct Case {
    const char* name;
    Reply reply;
    long long code;
    int status;
  };
  // Signed correctly and then given an extra value, so the signature no longer matches and a sign
  // error is expected.
  Params tampered{{"grant_type", "password"}, {"username", "emu"}, {"password", kEmuPasswordMd5},
                  {"client_id", "emu-user-client-id"}, {"dateline", "1"}};
  tampered["sign"] = signature(tampered, "emu-user-client-secret", {});
  tampered["device"] = "added-after-signing";  // nothing is outside the token signature
  // Signed, but with no dateline, to reach the missing-dateline answer and not a sign error.
  Params undated{{"grant_type", "password"}, {"client_id", "emu-user-client-id"}};
  undated["sign"] = signature(undated, "emu-user-client-secret", {});
  // Each reply is sent while the array is built, before any check runs. A digest is only accepted
  // in exact lowercase, so the plain and upper-case forms fail like a wrong password. Credentials
  // of the enterprise client are refused as an unknown client.
  const Case cases[] = {
      {"wrong password", login("emu", "0123456789abcdef0123456789abcdef"), code::kLoginFailed, 400},
      {"plain password", login("emu", "emu-password"), code::kLoginFailed, 400},
      {"upper-case digest", login("emu", "3EC0CDE757F322FDA38E514E58FF7061"), code::kLoginFailed, 400},
      {"unknown user", login("nobody"), code::kLoginFailed, 400},
      {"no username", token_post({{"grant_type", "password"}, {"password", kEmuPasswordMd5}}), code::kBadParam, 400},
      {"wrong secret", token_post({{"grant_type", "password"}}, "emu-user-client-id", "wrong"), code::kSignError, 401},
      {"value added after signing", post(kTokenPath, tampered), code::kSignError, 401},
      {"enterprise client", token_post({{"grant_type", "password"}}, "emu-client-id", "emu-client-secret"),
       code::kUnknownClient, 401},
      {"no client", post(kTokenPath, {{"grant_type", "password"}}), code::kUnknownClient, 401},
      {"no dateline", post(kTokenPath, undated), code::kDatelineMissing, 400},
      {"unknown grant", token_post({{"grant_type", "client_credentials"}}), code::kBadParam, 400},
      {"no grant", token_post({}), code::kBadParam, 400},
      {"unknown refresh token", refresh("emu-rt-unknown"), code::kRefreshInvalid, 400},
      {"no refresh token", token_post({{"grant_type", "refresh_token"}}), code::kBadParam, 400},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reply.status, c.status) << c.name << ": " << c.reply.raw;
    EXPECT_EQ(c.reply.error_code(), c.code) << c.name << ": " << c.reply.raw;
    // value() gives "" when the field is absent, so this fails for both a missing and an empty
    // error.
    EXPECT_FALSE(c.reply.body().value("error", "").empty()) << c.name;
    EXPECT_FALSE(c.reply.body().value("error_description", "").empty()) << c.name;
    EXPECT_FALSE(c.reply.body().contains("access_token")) << c.name;
  }
  // After every rejection, the listing holds only the configured tokens, so no refused request
  // issued one.
  EXPECT_EQ(control("GET", "/__emulator/tokens").body().at("access_tokens").size(), config.tokens.size());
  // The token endpoint only answers POST.
  EXPECT_EQ(get(kTokenPath, {{"grant_type", "password"}}).status, 405);
}

TEST_F(Token, RefreshRotatesTheRefreshTokenAndIsLoggedLikeAnyRequest) {
  const Reply first = login();
  const std::string old_access = first.body().at("access_token");
  const std::string old_refresh = first.body().at("refresh_token");
  // The log is cleared after login so that only the refresh calls below are recorded.
  control("DELETE", "/__emulator/requests");

  const Reply second = refresh(old_refresh);
  expect_pair(second, 7200, 30 * 86400);
  EXPECT_NE(second.body().at("access_token"), old_access);
  EXPECT_NE(second.body().at("refresh_token"), old_refresh);
  EXPECT_EQ(ls_code(second.body().at("access_token")), 0);
  EXPECT_EQ(ls_code(old_access), 0);  // the old access token lives until its own expiry

  // A refresh token works only once, and reuse answers the OAuth invalid_grant error.
  const Reply reused = refresh(old_refresh);
  EXPECT_EQ(reused.error_code(), code::kRefreshInvalid) << reused.raw;
  EXPECT_EQ(reused.body().at("error"), "invalid_grant");
  expect_pair(refresh(second.body().at("refresh_token")), 7200, 30 * 86400);

  const auto log = control("GET", "/__emulator/requests").body().at("requests");
  // Failed refreshes are logged too: the second entry expected is the refused reuse with status
  // 400.
  std::vector<std::pair<std::string, int>> token_calls;
  for (const auto& e : log) {
    if (e.at("path") == kTokenPath) token_calls.emplace_back(e.at("params").at("grant_type"), e.at("status"));
  }
  const std::vector<std::pair<std::string, int>> want{{"refresh_token", 200}, {"refresh_token", 400}, {"refresh_token", 200}};
  EXPECT_EQ(token_calls, want);
}

TEST_F(Token, RevokedOrExpiredTokensAreRefused) {
  const Reply pair = login();
  const std::string access = pair.body().at("access_token");
  const std::string refresh_token = pair.body().at("refresh_token");

  // Revoking an access token refuses it both as a parameter and as a bearer header.
  EXPECT_EQ(set_token(R"({"revoke": ")" + access + R"("})").status, 200);
  EXPECT_EQ(ls_code(access), code::kTokenInvalid);
  const httplib::Headers bearer{{"Authorization", "Bearer " + access}, {"X-Auth-Type", "mcp"}};
  EXPECT_EQ(get("/m-api/1/file/ls", kLs, bearer).error_code(), code::kTokenInvalid);

  // expires_in 0 expires the configured token at once, while emu-access-token-2 is unaffected.
  EXPECT_EQ(set_token(R"({"access_token": "emu-access-token", "expires_in": 0})").status, 200);
  EXPECT_EQ(ls_code("emu-access-token"), code::kTokenInvalid);
  EXPECT_EQ(ls_code("emu-access-token-2"), 0);
  // A later deadline brings it back; configured tokens otherwise never expire.
  EXPECT_EQ(seconds_left("emu-access-token-2"), -2);
  EXPECT_EQ(set_token(R"({"access_token": "emu-access-token", "expires_in": 3600})").status, 200);
  EXPECT_EQ(ls_code("emu-access-token"), 0);
  // The 10 seconds of slack cover the time between setting the deadline and reading the listing.
  EXPECT_GT(seconds_left("emu-access-token"), 3590);

  // The refresh_token key sets a refresh token's deadline. The expired token can still be revoked
  // once, and a second revoke finds nothing.
  EXPECT_EQ(set_token(R"({"refresh_token": ")" + refresh_token + R"(", "expires_in": 0})").status, 200);
  EXPECT_EQ(refresh(refresh_token).error_code(), code::kRefreshInvalid);
  EXPECT_EQ(set_token(R"({"revoke": ")" + refresh_token + R"("})").status, 200);
  EXPECT_EQ(set_token(R"({"revoke": ")" + refresh_token + R"("})").status, 404);
}

TEST_F(Token, MalformedTokenControlsAreRefused) {
  struct Case {
    const char* body;
    int status;
  };
  // expires_in must be a non-negative number, and a string is refused. revoke must be a non-empty
  // string. Well-formed controls naming an unknown token answer 404.
  const Case cases[] = {
      {"not json", 400},
      {R"({"access_token": "emu-access-token"})", 400},
      {R"({"access_token": "emu-access-token", "expires_in": -1})", 400},
      {R"({"access_token": "emu-access-token", "expires_in": "10"})", 400},
      {R"({"revoke": ""})", 400},
      {R"({"revoke": 5})", 400},
      {R"({})", 400},
      {R"({"access_token": "unknown", "expires_in": 10})", 404},
      {R"({"refresh_token": "emu-access-token", "expires_in": 10})", 404},  // kinds are not mixed
      {R"({"revoke": "unknown"})", 404},
  };
  for (const auto& c : cases) EXPECT_EQ(set_token(c.body).status, c.status) << c.body;
  // None of the refused controls changed the configured token.
  EXPECT_EQ(ls_code("emu-access-token"), 0);
}

// Sets 60- and 120-second lifetimes and one account that replaces the defaults, with a non-ASCII
// password whose account maps to member 7.
class ConfiguredToken : public Token {
 protected:
  ConfiguredToken() {
    config.access_expires_in = 60;
    config.refresh_expires_in = 120;
    config.accounts = {{"ann@example.invalid", {"Pässwörd", {7, "Ann"}}}};
  }
};

TEST_F(ConfiguredToken, AccountsAndLifetimesComeFromTheConfiguration) {
  EXPECT_EQ(login().error_code(), code::kLoginFailed);  // the default account is gone
  const Reply r = login("ann@example.invalid", "b780b85bda0cfe1c236158a9ddc7ae4c");  // md5 of the UTF-8 bytes
  expect_pair(r, 60, 120);
  const std::string access = r.body().at("access_token");
  // A range, because time passes between the login and the listing.
  EXPECT_GE(seconds_left(access), 58);
  EXPECT_LE(seconds_left(access), 60);
  EXPECT_EQ(user_get("/m-api/1/account/mount", {}, access).body().at("list").at(0).at("member_id"), 7);
  // A refreshed pair gets the same configured lifetimes.
  expect_pair(refresh(r.body().at("refresh_token")), 60, 120);
}

}  // namespace
}  // namespace lvc::emulator
