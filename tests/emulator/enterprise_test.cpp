// Enterprise administration and library management answers.
#include <nlohmann/json.hpp>

#include "emulator/answer.hpp"
#include "emulator_fixture.hpp"

namespace lvc::emulator {
namespace {

using Enterprise = EmulatorTest;

// Every operation path of the enterprise client, administration then library management.
const char* const kPaths[] = {
    "/m-open/1/ent/get_client_oauth", "/m-open/1/ent/del_client_oauth", "/m-open/1/ent/get_roles",
    "/m-open/1/ent/log", "/m-open/1/ent/get_members", "/m-open/1/ent/get_member", "/m-open/1/ent/add_member",
    "/m-open/1/ent/set_member", "/m-open/1/ent/del_member", "/m-open/1/ent/del_member_group",
    "/m-open/1/ent/get_groups", "/m-open/1/ent/get_group_members", "/m-open/1/ent/add_group",
    "/m-open/1/ent/set_group", "/m-open/1/ent/del_group", "/m-open/1/ent/add_group_member",
    "/m-open/1/ent/del_group_member", "/m-open/1/ent/add_sync_member", "/m-open/1/ent/del_sync_member",
    "/m-open/1/ent/add_sync_group", "/m-open/1/ent/del_sync_group", "/m-open/1/ent/add_sync_group_member",
    "/m-open/1/ent/del_sync_group_member", "/m-open/1/ent/del_sync_member_group", "/m-open/1/ent/add_sync_admin",
    "/m-open/1/ent/get_member_by_out_id", "/m-open/1/ent/get_group_by_out_id", "/m-open/1/org/create",
    "/m-open/1/org/set", "/m-open/1/org/info", "/m-open/1/org/search", "/m-open/1/org/info_by_member",
    "/m-open/1/org/set_by_member", "/m-open/1/org/ls", "/m-open/1/org/bind", "/m-open/1/org/unbind",
    "/m-open/1/org/get_members", "/m-open/1/org/get_member", "/m-open/1/org/set_owner",
    "/m-open/1/org/add_member", "/m-open/1/org/set_member_role", "/m-open/1/org/del_member",
    "/m-open/1/org/get_groups", "/m-open/1/org/add_group", "/m-open/1/org/del_group",
    "/m-open/1/org/set_group_role", "/m-open/1/org/destroy", "/m-open/1/org/log",
};

// Bare-list answers; every other answer is an object.
bool answers_list(const std::string& path) {
  return path == "/m-open/1/ent/get_roles" || path == "/m-open/1/ent/get_groups" || path == "/m-open/1/org/get_groups";
}

TEST_F(Enterprise, EveryPathAnswersWellFormedJsonWithoutError) {
  for (const char* path : kPaths) {
    const Reply r = ent_post(path, {{"org_id", "1"}});
    EXPECT_EQ(r.status, 200) << path;
    ASSERT_TRUE(r.json) << path << ": " << r.raw;
    EXPECT_EQ(r.body().is_array(), answers_list(path)) << path;
    EXPECT_FALSE(r.body().is_object() && r.body().contains("error_code")) << path << ": " << r.raw;
    EXPECT_FALSE(r.body().empty()) << path;
  }
}

TEST_F(Enterprise, RecordShapesCarryTheirKeyFields) {
  EXPECT_EQ(ent_post("/m-open/1/ent/get_members", {}).body().at("list").at(0).at("member_id"), 1);
  EXPECT_TRUE(ent_post("/m-open/1/ent/get_member", {}).body().at("orgs").at(0).contains("mount_id"));
  EXPECT_TRUE(ent_post("/m-open/1/ent/add_group", {}).body().contains("group_id"));
  EXPECT_TRUE(ent_post("/m-open/1/org/create", {}).body().contains("mount_id"));
  EXPECT_EQ(ent_post("/m-open/1/org/info", {{"mount_id", "102"}}).body().at("info").at("org_id"), 2);
  EXPECT_EQ(ent_post("/m-open/1/org/ls", {}).body().at("list").size(), 2u);
  EXPECT_TRUE(ent_post("/m-open/1/org/log", {}).body().at("list").at(0).contains("act_name"));
}

TEST_F(Enterprise, LoginAndBindingAnswersComeFromTheConfiguration) {
  const Reply oauth = ent_post("/m-open/1/ent/get_client_oauth", {});
  EXPECT_EQ(oauth.body().at("result"), 1);
  EXPECT_EQ(oauth.body().at("client_id"), config.user_client_id);
  EXPECT_EQ(oauth.body().at("client_secret"), config.user_client_secret);

  const Reply by_org = ent_post("/m-open/1/org/bind", {{"org_id", "2"}});
  EXPECT_EQ(by_org.body().at("org_client_id"), "emu-org-client-2");
  EXPECT_EQ(by_org.body().at("org_client_secret"), "emu-org-secret-2");
  EXPECT_EQ(ent_post("/m-open/1/org/bind", {{"mount_id", "101"}}).body().at("org_client_id"), "emu-org-client-1");

  EXPECT_EQ(ent_post("/m-open/1/org/bind", {{"org_id", "77"}}).error_code(), code::kNotFound);
  EXPECT_EQ(ent_post("/m-open/1/org/bind", {}).error_code(), code::kBadParam);
  EXPECT_EQ(ent_post("/m-open/1/org/info", {{"org_id", "77"}}).error_code(), code::kNotFound);
}

}  // namespace
}  // namespace lvc::emulator
