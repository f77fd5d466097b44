#ifdef LVC_EMULATOR_BINARY
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

// A login obtained from one service and a second service that must never see it: another emulator on
// another loopback port, as a .env in the working directory or a changed variable would name it.
class ServiceBindingTest : public LoggedInTest {
 protected:
  static void SetUpTestSuite() {
    LoggedInTest::SetUpTestSuite();
    other_ = std::make_unique<EmulatorProcess>();
  }
  static void TearDownTestSuite() {
    other_.reset();
    LoggedInTest::TearDownTestSuite();
  }
  void SetUp() override {
    LoggedInTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(other_->baseURL().empty());
    other_->clearRequests();
  }
  static size_t otherRequests() { return other_->requests()["requests"].size(); }
  void expectNotLoggedInForOther(const RunResult& r) const {
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    const auto error = parse(r.out)["error"];
    EXPECT_EQ(error["category"], "auth") << r.out;
    EXPECT_EQ(error["message"].get<std::string>().rfind("未登录 " + other_->baseURL() + ": ", 0), 0u) << r.out;
  }

  static inline std::unique_ptr<EmulatorProcess> other_;
};

TEST_F(ServiceBindingTest, LoginIsNeverSentToAnotherService) {
  sb_.env["VELORA_API_HOST"] = other_->baseURL();
  expectNotLoggedInForOther(file({"ls", "--mount-id", "101"}));
  expectNotLoggedInForOther(sb_.run({"auth", "refresh"}));
  auto status = parse(sb_.run({"auth", "status"}).out);
  EXPECT_EQ(status["authenticated"], false);
  EXPECT_EQ(status["message"].get<std::string>().rfind("未登录 " + other_->baseURL(), 0), 0u) << status.dump();
  EXPECT_EQ(otherRequests(), 0u) << other_->requests().dump();

  // The service it came from still takes it.
  sb_.env["VELORA_API_HOST"] = emulator_->baseURL();
  EXPECT_EQ(file({"ls", "--mount-id", "101"}).exitCode, 0);
}

TEST_F(ServiceBindingTest, AddressFromTheWorkingDirectoryIsAnnounced) {
  sb_.env["VELORA_API_HOST"] = std::nullopt;
  writeFile(sb_.home() + "/.env", "VELORA_API_HOST=" + other_->baseURL() + "\n");
  auto r = file({"ls", "--mount-id", "101"});
  expectNotLoggedInForOther(r);
  const std::string notice = "注意: " + sb_.home() + "/.env 设置了服务地址 VELORA_API_HOST=" + other_->baseURL() + "\n";
  EXPECT_NE(r.err.find(notice), std::string::npos) << r.err;
  EXPECT_EQ(otherRequests(), 0u);

  // A password typed here would go to the address the line names; logging in there binds a login to it.
  auto there = login();
  ASSERT_EQ(there.exitCode, 0) << there.err;
  EXPECT_NE(there.err.find("VELORA_API_HOST=" + other_->baseURL()), std::string::npos) << there.err;
  EXPECT_EQ(file({"ls", "--mount-id", "101"}).exitCode, 0);
}

// A service that names its upload server without a scheme: the server gets the API address's scheme,
// and the upload goes through.
TEST(SchemelessUploadServer, TakesTheSchemeOfTheServiceAddress) {
  Sandbox sb;
  const std::string config = sb.home() + "/emulator.json";
  writeFile(config, R"({"upload_server_without_scheme": true})");
  EmulatorProcess emulator({"--config", config});
  ASSERT_FALSE(emulator.baseURL().empty());
  sb.env["VELORA_API_HOST"] = emulator.baseURL();
  sb.env["VELORA_USER_CLIENT_ID"] = "emu-user-client-id";
  sb.env["VELORA_USER_CLIENT_SECRET"] = "emu-user-client-secret";
  ASSERT_EQ(sb.run({"auth", "login", "-u", "emu", "-p", "emu-password"}).exitCode, 0);
  writeFile(sb.home() + "/up.txt", "schemeless");

  auto r =
      sb.run({"file", "create-file", "--mount-id", "101", "--file", sb.home() + "/up.txt", "--fullpath", "/up.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const nlohmann::json log = emulator.requests();
  int finished = 0;
  for (const auto& req : log["requests"]) finished += req["path"] == "/upload_finish";
  EXPECT_EQ(finished, 1) << log.dump();
}

}  // namespace
}  // namespace lvc::e2e
#endif
