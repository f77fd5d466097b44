// The latency every request waits, and that requests wait it side by side rather than in turn.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "emulator/answer.hpp"
#include "emulator/digest.hpp"
#include "emulator/state/file_tree.hpp"
#include "emulator_fixture.hpp"

namespace lvc::emulator {
namespace {

using Latency = EmulatorTest;
using Clock = std::chrono::steady_clock;

TEST_F(Latency, HoldsServiceUploadAndDownloadRequestsAlike) {
  ASSERT_EQ(control("POST", "/__emulator/latency", R"({"latency_ms": 150})").status, 200);
  EXPECT_EQ(control("GET", "/__emulator/latency").body().at("latency_ms"), 150);
  const std::vector<std::pair<std::string, std::function<Reply()>>> requests = {
      {"service call", [this] { return user_get("/m-api/1/file/ls", {{"mount_id", "101"}}); }},
      {"upload server", [this] { return send("POST", "/upload_abort", {{"x-vl-upload-session", "none"}}); }},
      {"download", [this] { return send("GET", "/__download/" + sha1_hex(kSeedContent), {}); }},
  };
  for (const auto& [what, request] : requests) {
    const auto start = Clock::now();
    const Reply r = request();
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150)) << what;
    EXPECT_TRUE(r.received) << what;
  }
  EXPECT_EQ(logged().size(), 3u);
}

TEST_F(Latency, MalformedSettingsAreRefused) {
  for (const char* bad : {"not json", "{}", R"({"latency_ms": -1})", R"({"latency_ms": 600001})",
                          R"({"latency_ms": "30"})", R"({"latency_ms": 2.5})"}) {
    const Reply r = control("POST", "/__emulator/latency", bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.error_code(), code::kBadParam) << bad;
  }
  EXPECT_EQ(control("GET", "/__emulator/latency").body().at("latency_ms"), 0);
}

// 64 clients, as many as a folder transfer may run, each wait at once: the log counts them in flight
// together while a long latency holds them all, and lowering it releases them.
TEST_F(Latency, ConcurrentRequestsWaitSideBySide) {
  constexpr int kClients = 64;
  // Long enough for any machine to start every client; a server that cannot hold them all at once fails
  // the test once this has passed instead of hanging.
  ASSERT_EQ(control("POST", "/__emulator/latency", R"({"latency_ms": 30000})").status, 200);
  std::vector<int> statuses(kClients, -1);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([this, i, &statuses] {
      httplib::Client client("127.0.0.1", port());
      client.set_read_timeout(60, 0);
      auto res = client.Get("/m-api/1/file/ls");
      statuses[i] = res ? res->status : 0;
    });
  }
  // Polled, not timed: with requests served in turn the count would never reach kClients.
  int in_flight = 0;
  for (const auto give_up = Clock::now() + std::chrono::seconds(30); in_flight < kClients && Clock::now() < give_up;) {
    const Reply log = control("GET", "/__emulator/requests");
    if (!log.received) break;  // not even a worker left for the control call
    in_flight = log.body().at("in_flight").get<int>();
    if (in_flight < kClients) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(in_flight, kClients);
  EXPECT_EQ(control("POST", "/__emulator/latency", R"({"latency_ms": 0})").status, 200);
  for (auto& t : clients) t.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), kClients);
  const Reply log = control("GET", "/__emulator/requests");
  EXPECT_EQ(log.body().at("in_flight"), 0);
  EXPECT_EQ(log.body().at("max_in_flight"), kClients);

  control("DELETE", "/__emulator/requests");  // the peak starts again
  get("/m-api/1/file/ls", {});
  EXPECT_EQ(control("GET", "/__emulator/requests").body().at("max_in_flight"), 1);
}

}  // namespace
}  // namespace lvc::emulator
