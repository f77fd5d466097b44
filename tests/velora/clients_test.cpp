/*
 * Tests the signed HTTP clients for enterprise, library and personal endpoints against
 * ScriptedServer, a local server that records each request and replays scripted answers.
 * Signatures are checked by recomputing sign or userSign over the parameters the server received.
 * Other tests cover how a service error_code in the body overrides the HTTP status and the single
 * retry after a token-invalid answer. They also cover one shared refresh for many threads,
 * cancelling a request in flight, and debug logging without secrets.
 */
#include "velora/api/clients.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "errors/error.hpp"
#include "support/log_capture.hpp"
#include "support/refusing_port.hpp"
#include "support/stub_server.hpp"
#include "velora/api/api_error.hpp"
#include "velora/api/operation.hpp"
#include "velora/api/signing.hpp"
#include "velora/pinned_clock.hpp"

namespace lvc::velora {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFormType = "application/x-www-form-urlencoded";
// The integer code 40102 is what triggers a token refresh; the tests send it under both 200 and
// 401.
constexpr const char* kTokenInvalid = R"({"error_code":40102,"error_msg":"token invalid"})";
constexpr std::int64_t kNow = testsupport::kPinnedNow;
using testsupport::PinnedClock;

// One request as the server parsed it: query or form body alike end up in params.
struct Received {
  std::string method;
  std::string path;
  ParamMap params;
  httplib::Headers headers;

  // Returns the first value stored for the name, or nullopt when the header is absent.
  std::optional<std::string> header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

// A scripted reply; the defaults give status 200 with an empty JSON object.
struct Answer {
  int status = 200;
  std::string body = "{}";
};

// An HTTP server on 127.0.0.1 that records every request and gives the scripted answers in order,
// repeating the last one. A held server keeps each answer back until the test ends (at most 10 s).
class ScriptedServer {
 public:
  // The default list holds one default Answer, so such a server answers every request with 200 and
  // {}.
  explicit ScriptedServer(std::vector<Answer> answers = {{}}, bool hold = false)
      : answers_(answers.begin(), answers.end()), hold_(hold) {
    // Every path goes to answer(); a failed start is recorded as a test failure rather than
    // thrown.
    server_.answerAll([this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    EXPECT_TRUE(server_.start());
  }

  std::string base() const { return server_.base(); }
  int port() const { return server_.port(); }
  // Returns a copy under the lock, because handlers may still append from the server's threads.
  std::vector<Received> received() {
    std::lock_guard lock(mu_);
    return received_;
  }
  // Set once a handler has recorded a request; the cancellation test polls it to know the request
  // is in flight.
  bool entered() const { return entered_; }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    Answer a;
    {
      std::lock_guard lock(mu_);
      received_.push_back({req.method, req.path, ParamMap(req.params.begin(), req.params.end()), req.headers});
      // The last answer is never popped, so it repeats for every further request.
      a = answers_.front();
      if (answers_.size() > 1) answers_.pop_front();
    }
    // Set outside the lock and before holding, so a poller sees it while the answer is still held
    // back.
    entered_ = true;
    if (hold_) server_.holdFor(10s);
    res.status = a.status;
    res.set_content(a.body, "application/json");
  }

  std::mutex mu_;
  std::deque<Answer> answers_;
  std::vector<Received> received_;
  bool hold_;
  // Atomic because the handler thread writes it while the test thread reads it.
  std::atomic<bool> entered_{false};
  testsupport::StubServer server_;  // last: stops before what its handlers use goes
};

// Takes the map by value, so erasing names leaves the caller's map intact; the tests use it to
// rebuild exactly what was signed.
ParamMap without(ParamMap params, std::initializer_list<const char*> names) {
  for (const char* n : names) params.erase(n);
  return params;
}

const errors::Error* apiError(const Err& e) { return findError<errors::Error>(e); }

// ---- Enterprise and library request paths.

TEST(EnterpriseAndLibrary, PostSignedFormBodiesWithFileFieldsUnsigned) {
  PinnedClock clock;
  ScriptedServer server;
  Client ent = newClient("cid", "csecret", server.base(), {});
  OrgClient org = newOrgClient("ocid", "osecret", server.base(), {});
  // Mixes a value that needs URL encoding, an empty value and the two file fields that the
  // signature skips.
  const ParamMap caller{{"name", "a b&c"}, {"filehash", "abc123"}, {"filesize", "42"}, {"empty", ""}};

  // The same fields go through both clients: the enterprise one adds client_id and the library one
  // adds org_client_id.
  ASSERT_TRUE(ent.doSignedRequest("/m-open/1/ent/op", caller));
  ASSERT_TRUE(org.doOrgSignedRequest("/m-open/1/file/op", caller));

  struct Want {
    const char* path;
    const char* idName;
    const char* id;
    const char* secret;
  };
  const Want wants[] = {{"/m-open/1/ent/op", "client_id", "cid", "csecret"},
                        {"/m-open/1/file/op", "org_client_id", "ocid", "osecret"}};
  auto got = server.received();
  ASSERT_EQ(got.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const Received& r = got[i];
    SCOPED_TRACE(wants[i].path);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, wants[i].path);
    EXPECT_EQ(r.header("Content-Type"), kFormType);
    EXPECT_EQ(r.header("Authorization"), std::nullopt);
    EXPECT_EQ(r.params.at("name"), "a b&c");
    EXPECT_EQ(r.params.at("empty"), "");
    EXPECT_EQ(r.params.at("dateline"), std::to_string(kNow));
    EXPECT_EQ(r.params.at(wants[i].idName), wants[i].id);
    EXPECT_EQ(r.params.at("filehash"), "abc123");
    EXPECT_EQ(r.params.at("filesize"), "42");
    // The signature does not cover the file fields: it matches the map without them.
    EXPECT_EQ(r.params.at("sign"), sign(without(r.params, {"sign", "filehash", "filesize"}), wants[i].secret));
  }
}

TEST(EnterpriseAndLibrary, ServiceErrorIsJudgedByTheBodyWhateverTheStatus) {
  const std::string body = R"({"error_code":50003,"error_msg":"server busy"})";
  // Status 500 and status 200 must give the same outcome, since only the body decides.
  for (int status : {500, 200}) {
    SCOPED_TRACE(status);
    ScriptedServer server({{status, body}});
    Client ent = newClient("cid", "cs", server.base(), {});
    OrgClient org = newOrgClient("ocid", "os", server.base(), {});
    // The same body comes back raw from doSignedRequest, but callEnt and doOrgAction turn it into
    // an error.
    Operation op{"Op", "/m-open/1/ent/op", Method::Post, {}, false, true, Shape::ApiResponse};

    auto raw = ent.doSignedRequest("/m-open/1/ent/op", {});
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, body);
    auto call = callEnt(ent, op, {}, {});
    auto action = org.doOrgAction("/m-open/1/file/x", {});
    ASSERT_FALSE(call);
    ASSERT_FALSE(action);
    for (const Err& e : {call.error(), action.error()}) {
      const errors::Error* err = apiError(e);
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->category, errors::kAPI);
      EXPECT_EQ(err->message, "error_code: 50003, error_msg: server busy");
      EXPECT_EQ(err->reason, "error_code=50003");
      EXPECT_FALSE(err->retryable);
      // There is no cause because the error comes from the body and not from a failed transport.
      EXPECT_EQ(err->causeErr, nullptr);
    }
  }
}

TEST(EnterpriseAndLibrary, TransportFailureIsARetryableApiErrorWithCause) {
  testsupport::RefusingPort closed;
  ASSERT_NE(closed.port(), 0);
  // Nothing listens on this port, so the connection is refused.
  Client ent = newClient("cid", "cs", closed.url(), {});

  auto res = ent.doSignedRequest("/m-open/1/ent/op", {{"a", "1"}});

  ASSERT_FALSE(res);
  const errors::Error* err = apiError(res.error());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->category, errors::kAPI);
  // Transport failures are retryable and carry the low-level error as their cause. Its text is
  // embedded in the message together with the request path.
  EXPECT_TRUE(err->retryable);
  ASSERT_NE(err->causeErr, nullptr);
  EXPECT_EQ(err->message, "request failed: " + errorText(err->causeErr));
  EXPECT_NE(err->message.find("/m-open/1/ent/op"), std::string::npos) << err->message;
}

TEST(EnterpriseAndLibrary, BadBaseAddressesFailBeforeAnythingIsSent) {
  ScriptedServer server;
  std::string port = std::to_string(server.port());

  // Control characters cannot be part of a request target.
  Client broken = newClient("cid", "cs", "http://127.0.0.1:" + port + "/\x01", {});
  auto built = broken.doSignedRequest("/m-open/1/ent/op", {});
  ASSERT_FALSE(built);
  EXPECT_EQ(apiError(built.error()), nullptr) << "not a service or transport error";
  // A request that cannot be built is a plain error with no category.
  EXPECT_TRUE(errorText(built.error()).starts_with("failed to create request: ")) << errorText(built.error());

  // Without http or https the scheme is not guessed: nothing goes out as plain HTTP.
  Client schemeless = newClient("cid", "cs", "localhost:" + port, {});
  auto sent = schemeless.doSignedRequest("/m-open/1/ent/op", {});
  ASSERT_FALSE(sent);
  const errors::Error* err = apiError(sent.error());
  ASSERT_NE(err, nullptr);
  // localhost:port parses with localhost as its scheme, which the client refuses instead of
  // assuming http.
  EXPECT_EQ(err->message, "request failed: Post \"localhost:" + port +
                              "/m-open/1/ent/op\": unsupported protocol scheme \"localhost\"");
  EXPECT_TRUE(err->retryable);
  // Neither client reached the server, which therefore recorded nothing.
  EXPECT_TRUE(server.received().empty());
}

TEST(LibraryAction, DropsEmptyValuesAndDecodesAnObjectInKeyOrder) {
  ScriptedServer server({{200, R"({"z":1,"a":{"y":true,"b":null},"m":[1,"x"]})"}});
  OrgClient org = newOrgClient("ocid", "osecret", server.base(), {});

  // Empty values are dropped before signing, so neither fullpath nor note reaches the server, and
  // the sign covers only what was sent.
  auto res = org.doOrgAction("/m-open/1/file/add_tag", {{"tag", "t1"}, {"fullpath", ""}, {"note", ""}});

  ASSERT_TRUE(res) << errorText(res.error());
  // Keys come back sorted at each level, whatever their order in the body.
  EXPECT_EQ(res->dump(), R"({"a":{"b":null,"y":true},"m":[1,"x"],"z":1})");
  auto got = server.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].params.count("fullpath"), 0u);
  EXPECT_EQ(got[0].params.count("note"), 0u);
  EXPECT_EQ(got[0].params.at("tag"), "t1");
  EXPECT_EQ(got[0].params.at("sign"), sign(without(got[0].params, {"sign"}), "osecret"));
}

TEST(LibraryAction, BodyThatIsNoObjectFailsToParseWithTheWholeBody) {
  // HTML, a JSON array and truncated JSON are all not objects, and the 502 status plays no part in
  // the message.
  for (const char* body : {"<html>502 Bad Gateway</html>", "[1,2]", R"({"a":)"}) {
    SCOPED_TRACE(body);
    ScriptedServer server({{502, body}});
    OrgClient org = newOrgClient("ocid", "os", server.base(), {});

    auto res = org.doOrgAction("/m-open/1/file/add_tag", {});

    ASSERT_FALSE(res);
    std::string text = errorText(res.error());
    EXPECT_TRUE(text.starts_with("failed to parse response: ")) << text;
    EXPECT_TRUE(text.ends_with(std::string(", body: ") + body)) << text;
    EXPECT_EQ(apiError(res.error()), nullptr);
  }
}

// ---- Personal request paths.

Result<std::string> personal(UserClient& c, bool post, const ParamMap& params, const std::string& secret) {
  // Routes through the GET or the POST path of the same client, so each personal test can run
  // both.
  return post ? c.doUserPostRequest("/m-api/1/op", params, secret) : c.doUserRequest("/m-api/1/op", params, secret);
}

TEST(Personal, TokenModeSignsEveryRequestOverTheToken) {
  for (bool post : {false, true}) {
    SCOPED_TRACE(post ? "POST" : "GET");
    ScriptedServer server;
    UserClient user = newUserClient("tok", server.base(), {});

    // Unlike doOrgAction, this path keeps the empty path value, and the token travels as a
    // parameter under a userSign signature.
    ASSERT_TRUE(personal(user, post, {{"mount_id", "7"}, {"path", ""}}, "usecret"));

    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, post ? "POST" : "GET");
    EXPECT_EQ(got[0].header("Content-Type"), post ? std::optional<std::string>(kFormType) : std::nullopt);
    EXPECT_EQ(got[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(got[0].params.at("token"), "tok");
    EXPECT_EQ(got[0].params.at("path"), "");
    EXPECT_EQ(got[0].params.at("sign"), userSign(without(got[0].params, {"sign"}), "usecret"));
  }
}

TEST(Personal, BearerModeGetCarriesHeadersAndPostCarriesEmptyTokenAndSign) {
  ScriptedServer server;
  // A bearer client sends the token in headers on GET and leaves the params as given. On POST it
  // adds an empty token field and signs that instead.
  UserClient user = newBearerTokenUserClient("bear", server.base(), {});

  ASSERT_TRUE(user.doUserRequest("/m-api/1/op", {{"a", "1"}}, "usecret"));
  ASSERT_TRUE(user.doUserPostRequest("/m-api/1/op", {{"a", "1"}}, "usecret"));

  auto got = server.received();
  ASSERT_EQ(got.size(), 2u);
  const Received& get = got[0];
  EXPECT_EQ(get.params, (ParamMap{{"a", "1"}}));
  EXPECT_EQ(get.header("Authorization"), "Bearer bear");
  EXPECT_EQ(get.header("X-Auth-Type"), "mcp");
  const Received& post = got[1];
  EXPECT_EQ(post.params.at("token"), "");
  // The expected sign covers the caller's field plus the empty token.
  EXPECT_EQ(post.params.at("sign"), userSign({{"a", "1"}, {"token", ""}}, "usecret"));
  EXPECT_EQ(post.header("Authorization"), std::nullopt);
  EXPECT_EQ(post.header("X-Auth-Type"), std::nullopt);
}

TEST(Personal, StringErrorCodeIsNeitherTokenInvalidNorAnError) {
  ScriptedServer server({{200, R"({"error_code":"40102","error_msg":"token invalid"})"}});
  int refreshes = 0;
  // The refresher counts its calls; the count must stay at zero because only the integer 40102
  // triggers renewal.
  UserClient user = newUserClient("tok", server.base(), {}, [&](const std::string&) -> Result<std::string> {
    ++refreshes;
    return std::string("new");
  });
  Operation op{"Op", "/m-api/1/op", Method::Get, {}, false, true, Shape::None};

  auto res = callUser(user, op, {}, {}, "usecret");

  EXPECT_TRUE(res) << errorText(res.error());
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(server.received().size(), 1u);
}

TEST(Personal, TokenInvalidRefreshesOnceAndRetriesWithTheNewTokenAndSignature) {
  for (bool post : {false, true}) {
    SCOPED_TRACE(post ? "POST" : "GET");
    // The first answer is a 401 token-invalid and the second a success, which then repeats for any
    // further request.
    ScriptedServer server({{401, kTokenInvalid}, {200, R"({"ok":1})"}});
    int refreshes = 0;
    std::string rejected;
    UserClient user = newUserClient("old", server.base(), {}, [&](const std::string& token) -> Result<std::string> {
      ++refreshes;
      rejected = token;
      return std::string("new");
    });

    auto res = personal(user, post, {{"mount_id", "7"}}, "usecret");

    ASSERT_TRUE(res) << errorText(res.error());
    EXPECT_EQ(*res, R"({"ok":1})");
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(rejected, "old");  // the refresher learns which token the service refused
    EXPECT_EQ(user.accessToken(), "new");
    auto got = server.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].params.at("token"), "old");
    const Received& retry = got[1];
    EXPECT_EQ(retry.method, post ? "POST" : "GET");
    EXPECT_EQ(retry.params.at("token"), "new");
    EXPECT_EQ(retry.params.at("mount_id"), "7");
    // The retry is signed afresh over the new token, so its sign differs from the first request's.
    EXPECT_EQ(retry.params.at("sign"), userSign(without(retry.params, {"sign"}), "usecret"));
    EXPECT_NE(retry.params.at("sign"), got[0].params.at("sign"));
  }
}

TEST(Personal, SecondTokenInvalidIsAnAuthErrorWithoutAnotherRefresh) {
  // The single answer repeats, so the retry is refused too. That second refusal becomes an auth
  // error without another refresh, leaving two requests and one refresh.
  ScriptedServer server({{200, kTokenInvalid}});
  int refreshes = 0;
  UserClient user = newUserClient("old", server.base(), {}, [&](const std::string&) -> Result<std::string> {
    ++refreshes;
    return std::string("new");
  });
  Operation op{"Op", "/m-api/1/op", Method::Post, {}, false, true, Shape::None};

  auto res = callUser(user, op, {}, {}, "usecret");

  ASSERT_FALSE(res);
  const errors::Error* err = apiError(res.error());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->category, errors::kAuth);
  EXPECT_EQ(err->reason, "error_code=40102");
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(server.received().size(), 2u);
}

TEST(Personal, FailedRefreshLeavesTheFirstAnswerToBecomeTheAuthError) {
  struct Case {
    const char* name;
    TokenRefresher refresher;
    bool logsError;
  };
  // A refresher error and an empty new token both count as a failed refresh. The old token stays,
  // no retry is sent, and the first answer becomes the auth error.
  const Case cases[] = {
      {"refresher error", [](const std::string&) -> Result<std::string> { return fail(plainError("refresh lock busy")); }, true},
      {"empty token", [](const std::string&) -> Result<std::string> { return std::string(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    ScriptedServer server({{200, kTokenInvalid}, {200, "{}"}});
    UserClient user = newUserClient("old", server.base(), {}, c.refresher);
    Operation op{"Op", "/m-api/1/op", Method::Get, {}, false, true, Shape::None};

    auto res = callUser(user, op, {}, {}, "usecret");

    ASSERT_FALSE(res);
    const errors::Error* err = apiError(res.error());
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->category, errors::kAuth);
    EXPECT_EQ(err->message, "error_code: 40102, error_msg: token invalid");
    EXPECT_EQ(user.accessToken(), "old");
    EXPECT_EQ(server.received().size(), 1u);
    EXPECT_NE(log.text().find("velora token refresh failed"), std::string::npos);
    // Only the error case has its own text to log; the empty-token case logs the failure line
    // alone.
    EXPECT_EQ(log.text().find("refresh lock busy") != std::string::npos, c.logsError) << log.text();
  }
}

// Threads that meet the same rejected token wait for one refresh and all take its token.
TEST(AccessTokenRenewal, ManyThreadsOneRefresh) {
  std::atomic<int> refreshes{0};
  // The refresher receives the rejected token, while the shared AccessToken holds the current one.
  auto token = std::make_shared<AccessToken>("old", [&](const std::string&) -> Result<std::string> {
    ++refreshes;
    std::this_thread::sleep_for(20ms);  // long enough for the others to arrive while it runs
    return std::string("new");
  });
  std::vector<std::thread> threads;
  std::vector<std::string> got(16);
  for (int i = 0; i < 16; ++i) {
    // Each thread reports old as the refused token, and a failure would show as the text error.
    threads.emplace_back([&, i] { got[i] = token->renew("old").value_or("error"); });
  }
  for (auto& t : threads) t.join();
  // All 16 threads received the token from a single refresher call.
  EXPECT_EQ(refreshes.load(), 1);
  for (const auto& g : got) EXPECT_EQ(g, "new");
  // Renewing with the now current token calls the refresher again, raising the count to 2.
  EXPECT_EQ(token->renew("new").value_or("error"), "new");  // a later rejection refreshes again
  EXPECT_EQ(refreshes.load(), 2);
}

// ---- Cancellation and logging.

TEST(Cancellation, RequestInFlightEndsSoonAfterTheProbeTurnsTrue) {
  std::atomic<bool> cancelled{false};
  // The held server takes the request but does not answer, so the call can only end through
  // cancellation.
  ScriptedServer server({{}}, /*hold=*/true);
  // The probe passed in the options is what lets the in-flight request end; the test expects that
  // within one second of it turning true.
  Client ent = newClient("cid", "cs", server.base(), {.cancelled = [&] { return cancelled.load(); }});
  std::chrono::steady_clock::time_point cancelledAt;
  std::thread canceller([&] {
    // Waits until the handler has the request, so the cancellation reaches a request in flight,
    // and gives up after 10 s.
    auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (!server.entered() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(5ms);
    cancelledAt = std::chrono::steady_clock::now();
    cancelled = true;
  });

  auto res = ent.doSignedRequest("/m-open/1/ent/op", {});
  auto endedAt = std::chrono::steady_clock::now();
  canceller.join();

  ASSERT_FALSE(res);
  const errors::Error* err = apiError(res.error());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->category, errors::kAPI);
  // The message names context canceled, and the call must end less than 1 s after the flag was
  // set.
  EXPECT_NE(err->message.find("context canceled"), std::string::npos) << err->message;
  EXPECT_LT(endedAt - cancelledAt, 1s);
}

TEST(DebugLog, ShowsEndpointsButNoSecretValues) {
  const std::string body =
      R"({"access_token":"at-SECRET","nested":[{"refresh_token":"rt-SECRET"}],"keep":"visible"})";
  ScriptedServer server({{200, body}});
  testsupport::LogCapture log;
  Client ent = newClient("cid", "cs-KEY", server.base(), {});
  UserClient user = newUserClient("tok-SECRET", server.base(), {});

  // Secret-named parameters are sent while the answer carries tokens, so the log is checked for
  // both requests and responses.
  ASSERT_TRUE(ent.doSignedRequest("/m-open/1/ent/login", {{"client_secret", "cs-SECRET"}, {"password", "pw-SECRET"}}));
  ASSERT_TRUE(user.doUserRequest("/m-api/1/user/get", {{"refresh_token", "rtp-SECRET"}}, "us-KEY"));
  ASSERT_TRUE(user.doUserPostRequest("/m-api/1/user/post", {{"a", "1"}}, "us-KEY"));

  const std::string& text = log.text();
  for (const char* shown : {"/m-open/1/ent/login", "/m-api/1/user/get", "/m-api/1/user/post", "velora API request",
                            "velora user API response", "velora user API POST request", "visible", "cid"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown;
  }
  // Every planted value shares the substring SECRET, so one search covers them all; the signing
  // secrets and each sign actually sent are added.
  std::vector<std::string> secrets{"SECRET", "cs-KEY", "us-KEY"};
  for (const Received& r : server.received()) secrets.push_back(r.params.at("sign"));
  for (const std::string& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
}

}  // namespace
}  // namespace lvc::velora
