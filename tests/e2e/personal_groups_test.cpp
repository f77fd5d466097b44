#ifdef LVC_EMULATOR_BINARY
// The account, favourite, contact and library commands end to end: the two-step avatar and logo
// chains, the refresh token of a password change, favourite paging, secrets kept out of debug logs,
// and the output flags on their lists.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

using nlohmann::json;

class PersonalGroupsTest : public LoggedInTest {
 protected:
  RunResult run(std::vector<std::string> args) { return sb_.run(args); }
  static std::string joinedPaths() {
    std::string out;
    const nlohmann::json log = emulator_->requests();
    for (const auto& r : log["requests"]) out += r["method"].get<std::string>() + " " + r["path"].get<std::string>() + "\n";
    return out;
  }
};

TEST_F(PersonalGroupsTest, AvatarIsUploadedThenSetByItsUri) {
  const std::string file = sb_.home() + "/me.png";
  writeFile(file, "\x89PNG\r\n\x1a\n-not-really-an-image");
  auto r = run({"account", "upload-avatar", "--file", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto uploads = requestsTo("/m-api/1/account/upload_avatar");
  const auto sets = requestsTo("/m-api/1/account/set_info");
  ASSERT_EQ(uploads.size(), 1u) << joinedPaths();
  ASSERT_EQ(sets.size(), 1u) << joinedPaths();
  EXPECT_EQ(uploads[0]["method"], "POST");
  EXPECT_EQ(uploads[0]["params"]["type"], "avatar");
  const std::string uri = sets[0]["params"].value("avatar", "");
  EXPECT_TRUE(uri.starts_with("avatar/")) << sets[0].dump();
  EXPECT_EQ(parse(r.out)["avatar"], uri) << r.out;
}

TEST_F(PersonalGroupsTest, AvatarSetFailureSaysTheUploadSucceeded) {
  emulator_->addFault({{"path", "/m-api/1/account/set_info"}, {"kind", "error_body"}, {"error_code", 40400},
                       {"error_msg", "no such member"}});
  const std::string file = sb_.home() + "/me.gif";
  writeFile(file, "GIF89a");
  auto r = run({"account", "upload-avatar", "--file", file});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE((r.out + r.err).find("上传成功但设置头像失败: error_code: 40400, error_msg: no such member"),
            std::string::npos)
      << r.out << r.err;
}

// The logo is checked before anything is uploaded; a good one is uploaded as kind "ent" and its uri
// becomes the enterprise's logo.
TEST_F(PersonalGroupsTest, LogoIsCheckedBeforeAnyUpload) {
  struct Case {
    std::string name;
    size_t size;
    int exitCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"largest.PNG", 511999, 0, ""},
      {"too-big.png", 512000, 3, "logo 文件大小必须小于 500KB"},
      {"logo.bmp", 10, 3, "logo 格式不支持 .bmp，仅支持 JPG、GIF、PNG"},
      {"logo", 10, 3, "logo 格式不支持 ，仅支持 JPG、GIF、PNG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emulator_->clearRequests();
    const std::string file = sb_.home() + "/" + c.name;
    writeFile(file, std::string(c.size, 'x'));
    auto r = run({"account", "update-ent", "--ent-id", "1", "--name", "Acme", "--logo", file});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode != 0) {
      EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
      EXPECT_EQ(requestCount(), 0u) << joinedPaths();
      continue;
    }
    const auto uploads = requestsTo("/m-api/1/account/upload_avatar");
    const auto updates = requestsTo("/m-api/1/account/update_ent");
    ASSERT_EQ(uploads.size(), 1u) << joinedPaths();
    ASSERT_EQ(updates.size(), 1u) << joinedPaths();
    EXPECT_EQ(uploads[0]["params"]["type"], "ent");
    EXPECT_TRUE(updates[0]["params"].value("logo", "").starts_with("ent/")) << updates[0].dump();
    EXPECT_EQ(updates[0]["params"]["name"], "Acme");
    EXPECT_EQ(parse(r.out), json({{"result", "success"}}));
  }
}

TEST_F(PersonalGroupsTest, PasswordChangeSendsTheGivenOrTheStoredRefreshToken) {
  auto given = run({"account", "change-password", "--old-password", "emu-password", "--new-password", "n3w",
                    "--refresh-token", "rt-given"});
  ASSERT_EQ(given.exitCode, 0) << given.err;
  auto stored = run({"account", "change-password", "--old-password", "emu-password", "--new-password", "n3w"});
  ASSERT_EQ(stored.exitCode, 0) << stored.err;
  const auto calls = requestsTo("/m-api/1/account/changepassword");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["params"]["refresh_token"], "rt-given");
  // The login's own refresh token: one the emulator issued and still knows.
  const std::string sent = calls[1]["params"].value("refresh_token", "");
  const json tokens = emulator_->tokens();
  bool issued = false;
  for (const auto& t : tokens["refresh_tokens"]) issued = issued || t["token"] == sent;
  EXPECT_TRUE(issued) << sent << " " << tokens.dump();
  EXPECT_EQ(parse(stored.out), json({{"result", "success"}}));
}

// Without a login the client construction speaks first; with a bearer token but nothing stored the
// missing refresh token is an auth error. Neither reaches the service.
TEST(PasswordChangeWithoutLogin, FailsWithAnAuthErrorBeforeAnyRequest) {
  EmulatorProcess emulator;
  ASSERT_FALSE(emulator.baseURL().empty());
  struct Case {
    const char* bearer;
    const char* message;
  };
  for (const Case& c : {Case{"emu-access-token", "refresh_token 为空，请先登录或通过 --refresh-token 传入"},
                        Case{nullptr, "请重新登录 (lvc auth login)"}}) {
    Sandbox sb;
    sb.env["VELORA_API_HOST"] = emulator.baseURL();
    sb.env["VELORA_USER_CLIENT_SECRET"] = "emu-user-client-secret";
    if (c.bearer != nullptr) sb.env["VELORA_BEARER_TOKEN"] = c.bearer;
    auto r = sb.run({"account", "change-password", "--old-password", "a", "--new-password", "b"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    EXPECT_EQ(emulator.requests()["requests"].size(), 0u);
  }
}

// Pages are at least 50 long; a page that comes back short makes the command ask for the next one, and
// what goes beyond the page is cut off with next_start saying where to go on.
TEST_F(PersonalGroupsTest, FavoriteListAssemblesPagesOfAtLeastFifty) {
  constexpr int kFolders = 53;
  for (int i = 0; i < kFolders; ++i) {
    const std::string path = "fav" + std::to_string(100 + i);
    ASSERT_EQ(file({"mkdir", "--mount-id", "101", "--fullpath", path}).exitCode, 0);
    ASSERT_EQ(run({"favorite", "add", "--mount-id", "101", "--fullpath", path, "--fav-id", "4"}).exitCode, 0);
  }
  emulator_->clearRequests();
  auto first = run({"favorite", "list", "--fav-id", "4", "--size", "10"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const json page = parse(first.out);
  ASSERT_EQ(page["list"].size(), 50u) << first.out;
  EXPECT_EQ(page["list"][0]["fullpath"], "fav100");
  auto asked = requestsTo("/m-api/1/favorites/get_files");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["params"]["size"], "50");

  emulator_->clearRequests();
  auto rest = run({"favorite", "list", "--fav-id", "4", "--start", "50"});
  ASSERT_EQ(rest.exitCode, 0) << rest.err;
  const json tail = parse(rest.out);
  ASSERT_EQ(tail["list"].size(), 3u) << rest.out;
  EXPECT_EQ(tail["list"][2]["fullpath"], "fav152");
  EXPECT_FALSE(tail.contains("next_start")) << rest.out;
  asked = requestsTo("/m-api/1/favorites/get_files");
  ASSERT_EQ(asked.size(), 2u);  // the short page, then the empty one that ends the list
  EXPECT_EQ(asked[1]["params"]["start"], "100");

  // From 20 on: 33 files come back, the next page (from 70) is empty.
  emulator_->clearRequests();
  auto middle = run({"favorite", "list", "--fav-id", "4", "--start", "20"});
  ASSERT_EQ(middle.exitCode, 0) << middle.err;
  EXPECT_EQ(parse(middle.out)["list"].size(), 33u);
  EXPECT_EQ(requestsTo("/m-api/1/favorites/get_files").size(), 2u);
}

TEST_F(PersonalGroupsTest, DebugLogsKeepPasswordsOut) {
  auto change = run({"--debug", "account", "change-password", "--old-password", "emu-password", "--new-password",
                     "N3w-Secret-pw", "--refresh-token", "rt-Secret-tok"});
  ASSERT_EQ(change.exitCode, 0) << change.err;
  auto add = run({"--debug", "contact", "member", "add", "--ent-id", "1", "--name", "Bob", "--password",
                  "Memb3r-Secret-pw"});
  ASSERT_EQ(add.exitCode, 0) << add.err;
  const std::string log = readFile(sb_.configDir() + "/logs/lvc.log");
  ASSERT_NE(log.find("changepassword"), std::string::npos) << log;
  ASSERT_NE(log.find("add_member"), std::string::npos) << log;
  // The old password travels as its MD5, which is as good as the password to whoever reads the log.
  const std::string md5OfOld = "3ec0cde757f322fda38e514e58ff7061";  // of "emu-password"
  for (const std::string& secret : {md5OfOld, std::string("emu-password"), std::string("N3w-Secret-pw"),
                                    std::string("rt-Secret-tok"), std::string("Memb3r-Secret-pw")}) {
    EXPECT_EQ(change.err.find(secret), std::string::npos) << secret;
    EXPECT_EQ(add.err.find(secret), std::string::npos) << secret;
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

// The list answers of these groups go through the same field selection and filter as every result.
TEST_F(PersonalGroupsTest, ListResultsTakeFieldsAndJq) {
  ASSERT_EQ(run({"contact", "group", "add", "--ent-id", "1", "--name", "Sales"}).exitCode, 0);
  ASSERT_EQ(run({"contact", "group", "add", "--ent-id", "1", "--name", "Support"}).exitCode, 0);
  auto names = run({"contact", "group", "list", "--ent-id", "1", "--jq", ".list[].name"});
  ASSERT_EQ(names.exitCode, 0) << names.err;
  EXPECT_NE(names.out.find("Sales"), std::string::npos) << names.out;
  EXPECT_NE(names.out.find("Support"), std::string::npos) << names.out;

  auto fields = run({"library", "list", "--fields", "org_id,org_name"});
  ASSERT_EQ(fields.exitCode, 0) << fields.err;
  const json libs = parse(fields.out);
  ASSERT_TRUE(libs.is_object()) << fields.out;
  EXPECT_NE(fields.out.find("Team Library"), std::string::npos) << fields.out;
  EXPECT_EQ(fields.out.find("storage_point"), std::string::npos) << fields.out;
}

}  // namespace
}  // namespace lvc::e2e
#endif
