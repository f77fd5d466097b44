/*
 * Edge-case tests for the enterprise and library API calls, run against one emulator process that
 * the whole suite shares. Each test builds a client aimed at the emulator's base URL. It uses
 * answerOnce to queue a canned body for the next request to one path, then calls the operation and
 * checks either the dumped JSON or the error text. The canned answer must be queued before the
 * call it is meant for. The cases cover result codes, service error objects, non-JSON bodies,
 * alternative answer shapes and role id conversion.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/emulator_process.hpp"
#include "velora/api/enterprise_operations.hpp"

namespace lvc::velora {
namespace {

class EnterpriseEdgeTest : public ::testing::Test {
 protected:
  // One emulator per suite rather than per test; every test reaches the same process, so each
  // canned answer is tied to a path and a single request.
  static void SetUpTestSuite() { emulator_ = new testsupport::EmulatorProcess(); }
  // The pointer is reset to null so nothing can reach the deleted emulator after the suite ends.
  static void TearDownTestSuite() {
    delete emulator_;
    emulator_ = nullptr;
  }
  // An emulator that failed to start reports an empty base URL; asserting here stops each test
  // before it sends requests to nowhere.
  void SetUp() override { ASSERT_FALSE(emulator_->baseURL().empty()) << "emulator did not start"; }

  // The next request to path is answered with body, with that HTTP status kind.
  static void answerOnce(const std::string& path, const std::string& body, const char* kind = "error_body") {
    // The canned answer is described as a JSON object of path, kind and body; every test in this
    // file uses the default kind.
    emulator_->addFault({{"path", path}, {"kind", kind}, {"body", body}});
  }

  // Enterprise-level client signed with the emulator's fixed client id and secret; the last
  // argument is left empty.
  Client enterprise() const { return newClient("emu-client-id", "emu-client-secret", emulator_->baseURL(), {}); }
  // Library-level client, signed with an org client id and secret instead of the enterprise pair.
  OrgClient library() const { return newOrgClient("emu-org-client-1", "emu-org-secret-1", emulator_->baseURL(), {}); }

  static testsupport::EmulatorProcess* emulator_;
};

// Null until SetUpTestSuite runs; the fixture methods dereference it without checking.
testsupport::EmulatorProcess* EnterpriseEdgeTest::emulator_ = nullptr;

// With nothing queued, the emulator answers normally and the object is handed back unchanged; the
// exact dump also fixes the key order result, client_id, client_secret.
TEST_F(EnterpriseEdgeTest, ClientOAuthHandsOutTheUserCredentials) {
  Client client = enterprise();
  auto res = getClientOAuth(client);
  ASSERT_TRUE(res.has_value()) << errorText(res.error());
  EXPECT_EQ(res->dump(), R"({"result":1,"client_id":"emu-user-client-id","client_secret":"emu-user-client-secret"})");
}

// Any result other than the number 1 counts as failure. A message becomes the text after the fixed
// prefix. The string "2" still fails and leaves that text empty. A service error object is
// reported as its code and message.
TEST_F(EnterpriseEdgeTest, ClientOAuthWithResultOtherThanOneFailsWithItsMessage) {
  Client client = enterprise();
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {R"({"result": 0, "msg": "未开通"})", "获取授权失败: 未开通"},
      {R"({"result": "2", "client_id": "c", "client_secret": "s"})", "获取授权失败: "},
      {R"({"error_code": 40301, "error_msg": "forbidden"})", "error_code: 40301, error_msg: forbidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    answerOnce("/m-open/1/ent/get_client_oauth", c.body);
    auto res = getClientOAuth(client);
    ASSERT_FALSE(res.has_value());
    // Only a substring is required, so any wrapping around the message is allowed.
    EXPECT_NE(errorText(res.error()).find(c.error), std::string::npos) << errorText(res.error());
  }
}

// Two accepted shapes. A bare array of texts is wrapped as members.permissions, with groups set to
// null. A full record with member and group maps keyed by id comes back as sent.
TEST_F(EnterpriseEdgeTest, FilePermissionAcceptsTheRecordOrABareListOfTexts) {
  OrgClient client = library();
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {R"(["preview", "download"])", R"({"members":{"permissions":["preview","download"]},"groups":null})"},
      {R"({"members": {"7": ["upload"]}, "groups": {"2": []}})", R"({"members":{"7":["upload"]},"groups":{"2":[]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    answerOnce("/m-open/1/file/get_permission", c.body);
    auto res = getFilePermission(client, {{"fullpath", "Documents"}});
    ASSERT_TRUE(res.has_value()) << errorText(res.error());
    EXPECT_EQ(res->dump(), c.want);
  }
}

// An array of numbers fits neither shape. The error names the record decode failure and ends with
// the raw body. The generic callLibraryFile entry point with no parameters reaches the same
// decoding.
TEST_F(EnterpriseEdgeTest, FilePermissionThatIsNeitherFailsWithTheRecordProblem) {
  OrgClient client = library();
  answerOnce("/m-open/1/file/get_permission", "[1, 2]");
  auto res = callLibraryFile(client, LibraryFileOp::GetFilePermission, {});
  ASSERT_FALSE(res.has_value());
  const std::string text = errorText(res.error());
  EXPECT_TRUE(text.starts_with("failed to parse response: json: cannot unmarshal array into record")) << text;
  EXPECT_TRUE(text.ends_with(", body: [1, 2]")) << text;
}

// A 200 status alone is not success: the body must parse as JSON, and the error quotes the raw
// body after ", body: ".
TEST_F(EnterpriseEdgeTest, WriteWhoseBodyIsNotJSONFailsEvenWithStatus200) {
  Client client = enterprise();
  answerOnce("/m-open/1/ent/del_member", "<html>gateway</html>");
  auto res = callEnterprise(client, EnterpriseOp::DelMember, {{"members", "3"}}, {});
  ASSERT_FALSE(res.has_value());
  const std::string text = errorText(res.error());
  EXPECT_TRUE(text.starts_with("failed to parse response: ")) << text;
  EXPECT_TRUE(text.ends_with(", body: <html>gateway</html>")) << text;
}

// A service error object on a write comes back as an error, even though the transport call itself
// succeeded.
TEST_F(EnterpriseEdgeTest, ServiceErrorOfAWriteIsReturned) {
  Client client = enterprise();
  answerOnce("/m-open/1/org/destroy", R"({"error_code": 40400, "error_msg": "library not found"})");
  auto res = callEnterprise(client, EnterpriseOp::DestroyOrg, {}, {{"org_id", "9"}});
  ASSERT_FALSE(res.has_value());
  EXPECT_NE(errorText(res.error()).find("error_code: 40400, error_msg: library not found"), std::string::npos)
      << errorText(res.error());
}

// Role ids mixing strings and numbers come back as integers in both answer forms: a list of
// members, and a single member under the key "list".
TEST_F(EnterpriseEdgeTest, LibraryMemberRoleIdsArriveAsIntegers) {
  Client client = enterprise();
  answerOnce("/m-open/1/org/get_members",
             R"({"count": 1, "list": [{"member_id": "4", "member_name": "Ann", "role_ids": ["1", 2]}]})");
  auto list = callEnterprise(client, EnterpriseOp::GetOrgMembers, {}, {{"org_id", "1"}});
  ASSERT_TRUE(list.has_value()) << errorText(list.error());
  EXPECT_EQ((*list)["list"][0]["role_ids"].dump(), "[1,2]");

  answerOnce("/m-open/1/org/get_member", R"({"list": {"member_id": 4, "role_ids": ["3"]}})");
  auto map = callEnterprise(client, EnterpriseOp::GetOrgMember, {}, {{"org_id", "1"}});
  ASSERT_TRUE(map.has_value()) << errorText(map.error());
  EXPECT_EQ((*map)["list"]["role_ids"].dump(), "[3]");

  // This body is keyed by a member id and holds a non-numeric role id; it is rejected as a parse
  // failure instead of being passed through.
  answerOnce("/m-open/1/org/get_member", R"({"4": {"role_ids": ["owner"]}})");
  auto bad = callEnterprise(client, EnterpriseOp::GetOrgMember, {}, {{"org_id", "1"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(errorText(bad.error()).starts_with("failed to parse response: ")) << errorText(bad.error());
}

// Library actions return the answer object as it arrived, keeping keys such as tag, yet an
// error_code body still becomes an error.
TEST_F(EnterpriseEdgeTest, LibraryActionAnswersTheObjectAsSentAndChecksServiceErrors) {
  OrgClient client = library();
  const LibraryFileOp op = LibraryFileOp::AddTag;
  answerOnce("/m-open/1/file/add_tag", R"({"result": 1, "tag": "red"})");
  auto ok = callLibraryFile(client, op, {{"fullpath", "readme.txt"}, {"tag", "red"}});
  ASSERT_TRUE(ok.has_value()) << errorText(ok.error());
  EXPECT_EQ(ok->dump(), R"({"result":1,"tag":"red"})");

  answerOnce("/m-open/1/file/add_tag", R"({"error_code": 40300, "error_msg": "no"})");
  // The canned answer is returned whatever parameters are sent, so leaving out tag here does not
  // change the outcome.
  auto refused = callLibraryFile(client, op, {{"fullpath", "readme.txt"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(errorText(refused.error()).find("error_code: 40300, error_msg: no"), std::string::npos);
}

}  // namespace
}  // namespace lvc::velora
