// The request log and each kind of fault, through the control endpoints.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "emulator/answer.hpp"
#include "emulator_fixture.hpp"

namespace lvc::emulator {
namespace {

// Only mount_id is given here; the signing helpers add the credentials.
const Params kLs{{"mount_id", "101"}};

using Control = EmulatorTest;

// The log keeps every request in order, 404s included. It records the method, path, decoded
// parameters (non-ASCII text, a space and "&" come back intact), headers and status.
TEST_F(Control, RequestLogRecordsWhatWasSentAndClears) {
  user_get("/m-api/1/file/ls", {{"mount_id", "101"}, {"fullpath", "/文档 a&b"}});
  get("/m-api/1/file/ls", kLs, {{"Authorization", "Bearer emu-access-token"}, {"X-Auth-Type", "mcp"}});
  org_post("/m-open/1/file/ls", {});
  get("/nowhere", {});

  const auto log = logged();
  // Four requests give four entries, so the control call that fetches the log is not recorded in
  // it.
  ASSERT_EQ(log.size(), 4u) << log.dump();
  EXPECT_EQ(log[0].at("method"), "GET");
  EXPECT_EQ(log[0].at("path"), "/m-api/1/file/ls");
  EXPECT_EQ(log[0].at("params").at("fullpath"), "/文档 a&b");
  EXPECT_EQ(log[0].at("params").at("token"), "emu-access-token");
  EXPECT_TRUE(log[0].at("params").contains("sign"));
  EXPECT_EQ(log[0].at("status"), 200);
  EXPECT_EQ(log[1].at("headers").at("Authorization"), "Bearer emu-access-token");
  EXPECT_EQ(log[1].at("headers").at("X-Auth-Type"), "mcp");
  // The bearer request sent no token parameter, and none appears in its logged params.
  EXPECT_FALSE(log[1].at("params").contains("token"));
  EXPECT_EQ(log[2].at("method"), "POST");
  EXPECT_EQ(log[2].at("params").at("org_client_id"), "emu-org-client-1");
  EXPECT_EQ(log[2].at("headers").at("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(log[3].at("status"), 404);

  // DELETE on the requests endpoint empties the log.
  EXPECT_EQ(control("DELETE", "/__emulator/requests").status, 200);
  EXPECT_TRUE(logged().empty());
}

TEST_F(Control, ErrorBodyFaultAnswersThatManyTimesThenStops) {
  // A count of 2 answers with the given code and message twice, then the fault is gone.
  arm(R"({"path": "/m-api/1/file/ls", "kind": "error_body", "count": 2, "error_code": 50012, "error_msg": "busy"})");
  for (int i = 0; i < 2; ++i) {
    const Reply r = user_get("/m-api/1/file/ls", kLs);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.error_code(), 50012);
    EXPECT_EQ(r.body().at("error_msg"), "busy");
  }
  EXPECT_EQ(user_get("/m-api/1/file/ls", kLs).error_code(), 0);
  // Other paths were never affected.
  EXPECT_EQ(org_post("/m-open/1/file/ls", {}).error_code(), 0);
}

TEST_F(Control, Http500FaultCarriesAServiceErrorOrARawBody) {
  // Without a body, the 500 carries a JSON error with kServerError.
  arm(R"({"path": "/m-api/1/file/ls", "kind": "http500"})");
  const Reply json500 = user_get("/m-api/1/file/ls", kLs);
  EXPECT_EQ(json500.status, 500);
  EXPECT_EQ(json500.error_code(), code::kServerError);

  // With a body, that exact text is sent in place of JSON. Since no count is given, the fault hits
  // once, and the next call is answered normally.
  arm(R"({"path": "/m-api/1/file/ls", "kind": "http500", "body": "<html>oops</html>"})");
  const Reply html = user_get("/m-api/1/file/ls", kLs);
  EXPECT_EQ(html.status, 500);
  EXPECT_EQ(html.raw, "<html>oops</html>");
  EXPECT_EQ(user_get("/m-api/1/file/ls", kLs).status, 200);
}

TEST_F(Control, StatusFaultCarriesTheHeadersItWasGiven) {
  // The status fault answers with the given status and headers, still with a kServerError JSON
  // body. The headers stay only on the faulted reply.
  arm(R"({"path": "/m-api/1/file/ls", "kind": "status", "status": 429,
          "headers": {"Retry-After": "7", "X-Request-Id": "req-1"}})");
  const Reply limited = user_get("/m-api/1/file/ls", kLs);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.header("Retry-After"), "7");
  EXPECT_EQ(limited.header("X-Request-Id"), "req-1");
  EXPECT_EQ(limited.error_code(), code::kServerError);
  const Reply normal = user_get("/m-api/1/file/ls", kLs);
  EXPECT_EQ(normal.status, 200);
  EXPECT_EQ(normal.header("Retry-After"), "");
}

// The token fault hits one request only; the identical request sent next succeeds.
TEST_F(Control, TokenInvalidOnceThenTheSameRequestSucceeds) {
  arm(R"({"path": "/m-api/1/file/ls", "kind": "token_invalid_once"})");
  EXPECT_EQ(user_get("/m-api/1/file/ls", kLs).error_code(), code::kTokenInvalid);
  EXPECT_EQ(user_get("/m-api/1/file/ls", kLs).error_code(), 0);
}

TEST_F(Control, DelayFaultHoldsTheAnswerBack) {
  arm(R"({"path": "/m-api/1/file/ls", "kind": "delay", "delay_ms": 150})");
  const auto start = std::chrono::steady_clock::now();
  const Reply r = user_get("/m-api/1/file/ls", kLs);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.error_code(), 0) << r.raw;  // delayed, then answered normally
  EXPECT_GE(waited, std::chrono::milliseconds(150));
}

TEST_F(Control, DropFaultCutsTheConnection) {
  // A drop gives the client no reply at all. Without a count it hits once, so the second request
  // is answered.
  arm(R"({"path": "*", "kind": "drop"})");
  EXPECT_FALSE(user_get("/m-api/1/file/ls", kLs).received);
  EXPECT_TRUE(user_get("/m-api/1/file/ls", kLs).received);
}

TEST_F(Control, ResetFaultResetsTheConnectionBeforeAnyAnswer) {
  arm(R"({"path": "/m-api/1/file/ls", "kind": "reset"})");
  // A raw socket is used so the test itself sees how the connection ends, which an HTTP client
  // would hide.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string req = "GET /m-api/1/file/ls HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  char buf[256];
  const ssize_t got = read(fd, buf, sizeof buf);
  const int err = errno;
  close(fd);
  EXPECT_EQ(got, -1);  // not a single byte, and not an orderly close either
  EXPECT_EQ(err, ECONNRESET);
  // A request that was reset is logged with status 0.
  EXPECT_EQ(logged().back().at("status"), 0);
  EXPECT_TRUE(user_get("/m-api/1/file/ls", kLs).received);  // once only
}

TEST_F(Control, RateFaultsHitTheirShareOfRequestsAndRepeatWithTheSeed) {
  // The statuses the server logged for `n` requests in a row (0 for a reset).
  auto statuses_of = [this](int n) {
    // The log is cleared first, so logged() returns only these n requests.
    control("DELETE", "/__emulator/requests");
    // These requests are unsigned, so an unfaulted one still gets HTTP 200 with an error in its
    // body. The status is then 200, 500 or 0.
    for (int i = 0; i < n; ++i) get("/m-api/1/file/ls", {});
    std::vector<int> out;
    for (const auto& entry : logged()) out.push_back(entry.at("status").get<int>());
    return out;
  };
  // Together the rates come to 0.3: 0.2 gives about 120 errors of 600, and 0.1 gives about 60
  // resets. Only the first fault names a seed.
  constexpr const char* k500 = R"({"path": "*", "kind": "http500", "rate": 0.2, "seed": 42})";
  constexpr const char* kReset = R"({"path": "*", "kind": "reset", "rate": 0.1})";
  arm(k500);
  arm(kReset);
  const std::vector<int> first = statuses_of(600);
  ASSERT_EQ(first.size(), 600u);
  const auto errors = std::ranges::count(first, 500);
  const auto resets = std::ranges::count(first, 0);
  EXPECT_GT(errors, 80);  // 120 expected; the bounds are about four standard deviations out
  EXPECT_LT(errors, 160);
  EXPECT_GT(resets, 30);  // 60 expected
  EXPECT_LT(resets, 90);
  // Every request is either unaffected, answered with a 500, or reset; no other status occurs.
  EXPECT_EQ(std::ranges::count(first, 200), 600 - errors - resets);

  const auto listed = control("GET", "/__emulator/faults").body().at("faults");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].at("rate"), 0.2);
  // Both listed faults keep count -1, and the first keeps the rate it was given.
  EXPECT_EQ(listed[1].at("count"), -1);  // a rate lasts until cleared

  // After clearing the faults and arming the same two again, all 600 outcomes must match the first
  // run exactly.
  control("DELETE", "/__emulator/faults");
  arm(k500);  // the same seed again: the same requests are hit
  arm(kReset);
  EXPECT_EQ(statuses_of(600), first);
}

TEST_F(Control, RateFaultsLeaveControlCallsAlone) {
  // A reset at rate 1 hits the API path and a /__download/ path, but not the /__emulator/ control
  // endpoints.
  arm(R"({"path": "*", "kind": "reset", "rate": 1})");
  EXPECT_FALSE(get("/m-api/1/file/ls", {}).received);
  EXPECT_FALSE(send("GET", "/__download/" + std::string(40, '0'), {}).received);
  const Reply listed = control("GET", "/__emulator/faults");
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.body().at("faults").size(), 1u);
  // The two reset requests are still logged. The control calls are not.
  EXPECT_EQ(logged().size(), 2u);
}

TEST_F(Control, ClearingFaultsDisarmsThem) {
  // A count of -1 keeps the fault armed for every request until it is cleared.
  arm(R"({"path": "*", "kind": "error_body", "count": -1})");
  EXPECT_NE(user_get("/m-api/1/file/ls", kLs).error_code(), 0);
  EXPECT_NE(user_get("/m-api/1/file/ls", kLs).error_code(), 0);
  EXPECT_EQ(control("DELETE", "/__emulator/faults").status, 200);
  EXPECT_EQ(user_get("/m-api/1/file/ls", kLs).error_code(), 0);
}

TEST_F(Control, MalformedFaultsAreRefused) {
  // Each of these is refused with 400 and kBadParam, and nothing is armed. They cover a missing
  // path, an unknown kind, a count of 0, a negative delay, a rate of 0, above 1 or not a number, a
  // negative seed, and a header value that is not a string.
  for (const char* bad : {"not json", "[]", R"({"kind": "drop"})", R"({"path": "/x", "kind": "explode"})",
                          R"({"path": "/x", "kind": "drop", "count": 0})",
                          R"({"path": "/x", "kind": "delay", "delay_ms": -5})",
                          R"({"path": "*", "kind": "http500", "rate": 0})",
                          R"({"path": "*", "kind": "http500", "rate": 1.5})",
                          R"({"path": "*", "kind": "http500", "rate": "often"})",
                          R"({"path": "*", "kind": "http500", "rate": 0.5, "seed": -1})",
                          R"({"path": "/x", "kind": "status", "status": 429, "headers": {"Retry-After": 7}})"}) {
    const Reply r = control("POST", "/__emulator/faults", bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.error_code(), code::kBadParam) << bad;
  }
  EXPECT_TRUE(control("GET", "/__emulator/faults").body().at("faults").empty());

  arm(R"({"path": "*", "kind": "http500", "rate": 0.7})");
  // A rate of 0.7 is already armed, so adding 0.4 would exceed 1. The new fault is refused, and
  // the armed one stays.
  const Reply over = control("POST", "/__emulator/faults", R"({"path": "/x", "kind": "reset", "rate": 0.4})");
  EXPECT_EQ(over.status, 400) << "rates adding up to more than 1";
  EXPECT_EQ(control("GET", "/__emulator/faults").body().at("faults").size(), 1u);
}

}  // namespace
}  // namespace lvc::emulator
