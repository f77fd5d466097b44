// The request log and each kind of fault, through the control endpoints.
#include <nlohmann/json.hpp>

#include <chrono>

#include "emulator/answer.hpp"
#include "emulator_fixture.hpp"

namespace lvc::emulator {
namespace {

const Params kLs{{"mount_id", "101"}};

using Control = EmulatorTest;

TEST_F(Control, RequestLogRecordsWhatWasSentAndClears) {
  user_get("/m-api/1/file/ls", {{"mount_id", "101"}, {"fullpath", "/文档 a&b"}});
  get("/m-api/1/file/ls", kLs, {{"Authorization", "Bearer emu-access-token"}, {"X-Auth-Type", "mcp"}});
  org_post("/m-open/1/file/ls", {});
  get("/nowhere", {});

  const auto log = logged();
  ASSERT_EQ(log.size(), 4u) << log.dump();
  EXPECT_EQ(log[0].at("method"), "GET");
  EXPECT_EQ(log[0].at("path"), "/m-api/1/file/ls");
  EXPECT_EQ(log[0].at("params").at("fullpath"), "/文档 a&b");
  EXPECT_EQ(log[0].at("params").at("token"), "emu-access-token");
  EXPECT_TRUE(log[0].at("params").contains("sign"));
  EXPECT_EQ(log[0].at("status"), 200);
  EXPECT_EQ(log[1].at("headers").at("Authorization"), "Bearer emu-access-token");
  EXPECT_EQ(log[1].at("headers").at("X-Auth-Type"), "mcp");
  EXPECT_FALSE(log[1].at("params").contains("token"));
  EXPECT_EQ(log[2].at("method"), "POST");
  EXPECT_EQ(log[2].at("params").at("org_client_id"), "emu-org-client-1");
  EXPECT_EQ(log[2].at("headers").at("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(log[3].at("status"), 404);

  EXPECT_EQ(control("DELETE", "/__emulator/requests").status, 200);
  EXPECT_TRUE(logged().empty());
}

TEST_F(Control, ErrorBodyFaultAnswersThatManyTimesThenStops) {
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
  arm(R"({"path": "/m-api/1/file/ls", "kind": "http500"})");
  const Reply json500 = user_get("/m-api/1/file/ls", kLs);
  EXPECT_EQ(json500.status, 500);
  EXPECT_EQ(json500.error_code(), code::kServerError);

  arm(R"({"path": "/m-api/1/file/ls", "kind": "http500", "body": "<html>oops</html>"})");
  const Reply html = user_get("/m-api/1/file/ls", kLs);
  EXPECT_EQ(html.status, 500);
  EXPECT_EQ(html.raw, "<html>oops</html>");
  EXPECT_EQ(user_get("/m-api/1/file/ls", kLs).status, 200);
}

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
  arm(R"({"path": "*", "kind": "drop"})");
  EXPECT_FALSE(user_get("/m-api/1/file/ls", kLs).received);
  EXPECT_TRUE(user_get("/m-api/1/file/ls", kLs).received);
}

TEST_F(Control, ClearingFaultsDisarmsThem) {
  arm(R"({"path": "*", "kind": "error_body", "count": -1})");
  EXPECT_NE(user_get("/m-api/1/file/ls", kLs).error_code(), 0);
  EXPECT_NE(user_get("/m-api/1/file/ls", kLs).error_code(), 0);
  EXPECT_EQ(control("DELETE", "/__emulator/faults").status, 200);
  EXPECT_EQ(user_get("/m-api/1/file/ls", kLs).error_code(), 0);
}

TEST_F(Control, MalformedFaultsAreRefused) {
  for (const char* bad : {"not json", "[]", R"({"kind": "drop"})", R"({"path": "/x", "kind": "explode"})",
                          R"({"path": "/x", "kind": "drop", "count": 0})",
                          R"({"path": "/x", "kind": "delay", "delay_ms": -5})"}) {
    const Reply r = control("POST", "/__emulator/faults", bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.error_code(), code::kBadParam) << bad;
  }
  EXPECT_TRUE(control("GET", "/__emulator/faults").body().at("faults").empty());
}

}  // namespace
}  // namespace lvc::emulator
