// Enterprise administration and library management answers.
#include <nlohmann/json.hpp>

#include "emulator/answer.hpp"
#include "emulator_fixture.hpp"

namespace lvc::emulator {
namespace {

using Enterprise = EmulatorTest;

// Every operation path of the enterprise client, administration then library management, each with
// parameters that make a valid call, in an order where each finds what it needs.
const std::vector<std::pair<const char*, Params>> kCalls = {
    {"/m-open/1/ent/get_client_oauth", {}},
    {"/m-open/1/ent/del_client_oauth", {}},
    {"/m-open/1/ent/get_roles", {}},
    {"/m-open/1/ent/log", {}},
    {"/m-open/1/ent/get_members", {}},
    {"/m-open/1/ent/get_member", {{"member_id", "1"}}},
    {"/m-open/1/ent/add_member", {{"account", "new"}, {"member_name", "New"}}},
    {"/m-open/1/ent/set_member", {{"account", "new"}, {"member_title", "Tester"}}},
    {"/m-open/1/ent/del_member", {{"members", "new"}}},
    {"/m-open/1/ent/del_member_group", {{"members", "second"}}},
    {"/m-open/1/ent/get_groups", {}},
    {"/m-open/1/ent/get_group_members", {{"group_id", "1"}}},
    {"/m-open/1/ent/add_group", {{"group_name", "Lab"}}},
    {"/m-open/1/ent/set_group", {{"group_path", "/Lab"}, {"group_name", "Lab2"}}},
    {"/m-open/1/ent/del_group", {{"groups", "/Lab2"}}},
    {"/m-open/1/ent/add_group_member", {{"group_path", "/Headquarters"}, {"members", "second"}}},
    {"/m-open/1/ent/del_group_member", {{"group_path", "/Headquarters"}, {"members", "second"}}},
    {"/m-open/1/ent/add_sync_member", {{"out_id", "x1"}, {"member_name", "X"}, {"account", "x"}}},
    {"/m-open/1/ent/del_sync_member", {{"members", "x1"}}},
    {"/m-open/1/ent/add_sync_group", {{"out_id", "gx"}, {"name", "GX"}}},
    {"/m-open/1/ent/del_sync_group", {{"groups", "gx"}}},
    {"/m-open/1/ent/add_sync_group_member", {{"group_out_id", "emu-group-1"}, {"members", "emu-out-1"}}},
    {"/m-open/1/ent/del_sync_group_member", {{"group_out_id", "emu-group-1"}, {"members", "emu-out-1"}}},
    {"/m-open/1/ent/del_sync_member_group", {{"members", "emu-out-1"}}},
    {"/m-open/1/ent/add_sync_admin", {{"out_id", "emu-out-1"}, {"type", "1"}}},
    {"/m-open/1/ent/get_member_by_out_id", {{"out_ids", "emu-out-1"}}},
    {"/m-open/1/ent/get_group_by_out_id", {{"out_ids", "emu-group-1"}}},
    {"/m-open/1/org/create", {{"org_name", "Made"}}},
    {"/m-open/1/org/set", {{"org_id", "3"}, {"org_name", "Made2"}}},
    {"/m-open/1/org/info", {{"org_id", "3"}}},
    {"/m-open/1/org/search", {{"prefix", "Made"}}},
    {"/m-open/1/org/info_by_member", {{"member_id", "1"}}},
    {"/m-open/1/org/set_by_member", {{"member_id", "1"}, {"capacity", "1"}}},
    {"/m-open/1/org/ls", {}},
    {"/m-open/1/org/bind", {{"org_id", "1"}}},
    {"/m-open/1/org/unbind", {{"org_client_id", "emu-org-client-1"}}},
    {"/m-open/1/org/set_owner", {{"org_id", "3"}, {"member_id", "1"}}},
    {"/m-open/1/org/add_member", {{"org_id", "3"}, {"member_ids", "2"}, {"role_id", "2"}}},
    {"/m-open/1/org/set_member_role", {{"org_id", "3"}, {"member_ids", "2"}, {"role_id", "3"}}},
    {"/m-open/1/org/get_members", {{"org_id", "3"}}},
    {"/m-open/1/org/get_member", {{"org_id", "3"}, {"ids", "2"}, {"type", "member_id"}}},
    {"/m-open/1/org/del_member", {{"org_id", "3"}, {"member_ids", "2"}}},
    {"/m-open/1/org/add_group", {{"org_id", "3"}, {"group_id", "1"}, {"role_id", "2"}}},
    {"/m-open/1/org/set_group_role", {{"org_id", "3"}, {"group_id", "1"}, {"role_id", "3"}}},
    {"/m-open/1/org/get_groups", {{"org_id", "3"}}},
    {"/m-open/1/org/del_group", {{"org_id", "3"}, {"group_id", "1"}}},
    {"/m-open/1/org/destroy", {{"org_id", "3"}}},
    {"/m-open/1/org/log", {{"org_id", "1"}}},
};

// Bare-list answers; every other answer is an object.
bool answers_list(const std::string& path) {
  return path == "/m-open/1/ent/get_roles" || path == "/m-open/1/ent/get_groups" || path == "/m-open/1/org/get_groups";
}

// All calls hit one emulator state in kCalls order, so a call that changes or removes something
// affects every call after it; reordering the list can make a call fail.
TEST_F(Enterprise, EveryPathAnswersWellFormedJsonWithoutError) {
  for (const auto& [path, params] : kCalls) {
    const Reply r = ent_post(path, params);
    EXPECT_EQ(r.status, 200) << path;
    // ASSERT stops at the first non-JSON answer, since the checks below read the body.
    ASSERT_TRUE(r.json) << path << ": " << r.raw;
    EXPECT_EQ(r.body().is_array(), answers_list(path)) << path;
    EXPECT_FALSE(r.body().is_object() && r.body().contains("error_code")) << path << ": " << r.raw;
    // An empty object or empty list fails, so every answer must carry some content.
    EXPECT_FALSE(r.body().empty()) << path;
  }
}

TEST_F(Enterprise, RecordShapesCarryTheirKeyFields) {
  // The seeded directory lists member 1 first.
  EXPECT_EQ(ent_post("/m-open/1/ent/get_members", {}).body().at("list").at(0).at("member_id"), 1);
  // show_orgs adds the member's libraries, each with its mount_id.
  EXPECT_TRUE(ent_post("/m-open/1/ent/get_member", {{"member_id", "1"}, {"show_orgs", "1"}})
                  .body()
                  .at("orgs")
                  .at(0)
                  .contains("mount_id"));
  EXPECT_TRUE(ent_post("/m-open/1/ent/add_group", {{"group_name", "Lab"}}).body().contains("group_id"));
  // A library can be looked up by mount_id as well as org_id: mount 102 belongs to library 2.
  EXPECT_EQ(ent_post("/m-open/1/org/info", {{"mount_id", "102"}}).body().at("info").at("org_id"), 2);
  // The fresh emulator holds two libraries.
  EXPECT_EQ(ent_post("/m-open/1/org/ls", {}).body().at("list").size(), 2u);
  // The first library made in a fresh emulator gets mount 103, after the seeded 101 and 102.
  EXPECT_EQ(ent_post("/m-open/1/org/create", {{"org_name", "Made"}}).body().at("mount_id"), 103);
  EXPECT_TRUE(ent_post("/m-open/1/org/log", {}).body().at("list").at(0).contains("act_name"));
}

// The login answer echoes the fixture's config, so a test that changes config in its constructor
// sees its own values.
TEST_F(Enterprise, LoginAndBindingAnswersComeFromTheConfiguration) {
  const Reply oauth = ent_post("/m-open/1/ent/get_client_oauth", {});
  EXPECT_EQ(oauth.body().at("result"), 1);
  EXPECT_EQ(oauth.body().at("client_id"), config.user_client_id);
  EXPECT_EQ(oauth.body().at("client_secret"), config.user_client_secret);

  // Binding by org_id returns that library's own credentials.
  const Reply by_org = ent_post("/m-open/1/org/bind", {{"org_id", "2"}});
  EXPECT_EQ(by_org.body().at("org_client_id"), "emu-org-client-2");
  EXPECT_EQ(by_org.body().at("org_client_secret"), "emu-org-secret-2");
  // Binding by mount_id works too, and mount 101 resolves to library 1's credentials.
  EXPECT_EQ(ent_post("/m-open/1/org/bind", {{"mount_id", "101"}}).body().at("org_client_id"), "emu-org-client-1");

  // An unknown library is kNotFound, while giving neither org_id nor mount_id is kBadParam.
  EXPECT_EQ(ent_post("/m-open/1/org/bind", {{"org_id", "77"}}).error_code(), code::kNotFound);
  EXPECT_EQ(ent_post("/m-open/1/org/bind", {}).error_code(), code::kBadParam);
  EXPECT_EQ(ent_post("/m-open/1/org/info", {{"org_id", "77"}}).error_code(), code::kNotFound);
}

TEST_F(Enterprise, DirectoryWritesAreSeenByLaterReads) {
  ASSERT_EQ(ent_post("/m-open/1/ent/add_group", {{"group_name", "Lab"}}).error_code(), 0);
  // The parent is given as "Lab/" yet later addressed as "/Lab/Sub", so both spellings must name
  // the same department.
  ASSERT_EQ(ent_post("/m-open/1/ent/add_group", {{"group_name", "Sub"}, {"parent_group_path", "Lab/"}}).error_code(), 0);
  const Reply added = ent_post("/m-open/1/ent/add_member",
                               {{"account", "ann"}, {"member_name", "Ann"}, {"group_path", "/Lab/Sub"}});
  ASSERT_EQ(added.error_code(), 0) << added.raw;
  // A second member with the same account is refused with kConflict.
  EXPECT_EQ(ent_post("/m-open/1/ent/add_member", {{"account", "ann"}, {"member_name", "Ann"}}).error_code(),
            code::kConflict);

  auto members_of = [&](Params p) { return ent_post("/m-open/1/ent/get_group_members", p).body().at("count"); };
  // By default only direct members count, so /Lab has 0 while ann sits in its child Sub.
  EXPECT_EQ(members_of({{"group_path", "/Lab"}}), 0);
  EXPECT_EQ(members_of({{"group_path", "/Lab"}, {"show_child", "1"}}), 1);
  // A renamed department carries the paths below it along.
  ASSERT_EQ(ent_post("/m-open/1/ent/set_group", {{"group_path", "/Lab"}, {"group_name", "Lab2"}}).error_code(), 0);
  // The member placed under /Lab/Sub is now found under /Lab2/Sub.
  EXPECT_EQ(members_of({{"group_path", "/Lab2/Sub"}}), 1);
  ASSERT_EQ(ent_post("/m-open/1/ent/del_group", {{"groups", "/Lab2/Sub"}}).error_code(), 0);
  const Reply info = ent_post("/m-open/1/ent/get_member", {{"account", "ann"}, {"show_groups", "1"}});
  // Deleting the department keeps the member but clears their department list.
  EXPECT_TRUE(info.body().at("groups").empty()) << info.raw;

  const Reply log = ent_post("/m-open/1/ent/log", {{"type", "2"}});
  // Log type 2 must hold the member addition made above as its first entry.
  EXPECT_EQ(log.body().at("list").at(0).at("content"), "add member ann") << log.raw;
}

TEST_F(Enterprise, LibrariesKeepTheirMembersAndDepartments) {
  const Reply made = ent_post("/m-open/1/org/create", {{"org_name", "Made"}, {"out_id", "ext-9"}});
  const std::string org = std::to_string(made.body().at("org_id").get<int64_t>());
  EXPECT_EQ(ent_post("/m-open/1/org/info", {{"out_id", "ext-9"}}).body().at("info").at("org_name"), "Made");

  // A non-numeric role_id is kBadParam before any member is added.
  EXPECT_EQ(ent_post("/m-open/1/org/add_member", {{"org_id", org}, {"member_ids", "2"}, {"role_id", "x"}}).error_code(),
            code::kBadParam);
  ASSERT_EQ(ent_post("/m-open/1/org/add_member", {{"org_id", org}, {"member_ids", "2"}, {"role_id", "2"}}).error_code(),
            0);
  // Member 5 was never added to this library, so changing its role is kNotFound.
  EXPECT_EQ(ent_post("/m-open/1/org/set_member_role", {{"org_id", org}, {"member_ids", "5"}, {"role_id", "2"}})
                .error_code(),
            code::kNotFound);
  const Reply members = ent_post("/m-open/1/org/get_members", {{"org_id", org}});
  EXPECT_EQ(members.body().at("count"), 1);
  EXPECT_EQ(members.body().at("list").at(0).at("member_name"), "Second User");
  // Filtering by member_id 2 lists only the new library, the one member 2 was just added to.
  EXPECT_EQ(ent_post("/m-open/1/org/ls", {{"member_id", "2"}}).body().at("list").size(), 1u);

  ASSERT_EQ(ent_post("/m-open/1/org/destroy", {{"org_id", org}}).error_code(), 0);
  EXPECT_EQ(ent_post("/m-open/1/org/info", {{"org_id", org}}).error_code(), code::kNotFound);
  // Destroying the library brings the list back to the two seeded ones.
  EXPECT_EQ(ent_post("/m-open/1/org/ls", {}).body().at("list").size(), 2u);
}

}  // namespace
}  // namespace lvc::emulator
