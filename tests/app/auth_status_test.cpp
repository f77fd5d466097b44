#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/auth_token_endpoint.hpp"
#include "app/run/root_command.hpp"
#include "support/env_guard.hpp"
#include "support/test_support.hpp"

namespace lvc::app {
namespace {

using testsupport::EnvGuard;

// Runs "auth status" with the given arguments and decodes what it prints.
nlohmann::json runStatus(const cli::Args& args) {
  auto root = newRootCommand(nullptr);
  io::StringWriter out;
  root->setOut(&out);
  cli::Args full{"auth", "status"};
  full.insert(full.end(), args.begin(), args.end());
  auto res = cli::execute(*root, full);
  EXPECT_EQ(res.error, nullptr) << errorText(res.error);
  // Parsing without exceptions turns bad output into a discarded value that fails the comparisons
  // instead of throwing.
  return nlohmann::json::parse(out.str(), nullptr, false);
}

class AuthStatusTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(tmp_.path().empty()); }

  testsupport::TempDir tmp_{"lvc-status"};
  // Members initialize in declaration order, so tmp_ exists before its path is used here.
  EnvGuard config_{"LVC_CONFIG_DIR", tmp_.path() + "/cfg"};
  EnvGuard id_{"VELORA_USER_CLIENT_ID", std::string("uc-id")};
  EnvGuard secret_{"VELORA_USER_CLIENT_SECRET", std::string("uc-secret")};
};

TEST_F(AuthStatusTest, AcceptedTokenReportsTheMember) {
  testing::TokenEndpoint service(
      R"({"member_id":7,"member_name":"Ann","member_email":"ann@example.com","member_account":"ann","uuid":"u"})");
  ASSERT_FALSE(service.url().empty());
  EnvGuard host{"VELORA_API_HOST", service.url()};

  auto doc = runStatus({"--token", "tok"});
  EXPECT_EQ(doc, nlohmann::json::parse(R"({"authenticated":true,"member_id":7,"member_name":"Ann",
      "member_email":"ann@example.com","member_account":"ann","client_id":"uc-id"})"));
  ASSERT_EQ(service.requests().size(), 1u);
  // Exactly one request, to the account info path, shows the token was checked against the
  // service.
  EXPECT_NE(service.requests()[0].find("/m-api/1/account/info"), std::string::npos);
}

TEST_F(AuthStatusTest, EveryFailureIsAnUnauthenticatedAnswer) {
  testing::TokenEndpoint service(R"({"error_code":40102,"error_msg":"invalid token"})");
  ASSERT_FALSE(service.url().empty());
  EnvGuard host{"VELORA_API_HOST", service.url()};

  // Each run exits without error; the failures come back as messages: no token, a rejected token,
  // and then no client secret.
  EXPECT_EQ(runStatus({})["message"], "未登录，请运行 lvc auth login 登录");
  EXPECT_EQ(runStatus({"--token", "tok"})["message"], "Token 无效或已过期");
  EnvGuard noSecret{"VELORA_USER_CLIENT_SECRET", std::nullopt};
  auto doc = runStatus({"--token", "tok"});
  EXPECT_EQ(doc["authenticated"], false);
  EXPECT_EQ(doc["message"], "用户凭证未找到，请先登录");
}

}  // namespace
}  // namespace lvc::app
