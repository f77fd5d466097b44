/*
 * Checks parse_config and load_config. Each section present in the JSON replaces the matching part
 * of default_config(), and absent sections keep their defaults. The lookups library_by_client,
 * library_by_org and library_by_mount, and the helpers ent_of and members_of, all work on the
 * parsed result. Malformed input, wrong types, missing required fields and out-of-range lifetimes
 * make the result false, carrying an error().
 */
#include "emulator/config.hpp"

#include <gtest/gtest.h>

namespace lvc::emulator {
namespace {

// The libraries array replaces the default list as a whole. After this, only the one given library
// resolves, and mount 101 is not found.
TEST(Config, FileSectionsReplaceDefaultsAndOthersStay) {
  auto c = parse_config(R"({
    "enterprise": {"client_id": "cid", "client_secret": "cs"},
    "libraries": [{"org_id": 9, "mount_id": 90, "name": "L", "org_client_id": "oc", "org_client_secret": "os"}]
  })");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->client_id, "cid");
  EXPECT_EQ(c->client_secret, "cs");
  ASSERT_EQ(c->libraries.size(), 1u);
  EXPECT_EQ(c->library_by_client("oc")->mount_id, 90);
  EXPECT_EQ(c->library_by_org(9)->org_client_secret, "os");
  EXPECT_EQ(c->library_by_mount(101), nullptr);
  // No user section was given, so the user secret and tokens equal the defaults.
  EXPECT_EQ(c->user_client_secret, default_config().user_client_secret);
  EXPECT_EQ(c->tokens, default_config().tokens);
}

// Each token key maps to the member it authenticates as, given by member_id and member_name.
TEST(Config, UserTokensMapToMembers) {
  auto c = parse_config(R"({"user": {"client_secret": "us", "tokens": {"t1": {"member_id": 5, "member_name": "Eve"}}}})");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->user_client_secret, "us");
  ASSERT_EQ(c->tokens.size(), 1u);
  EXPECT_EQ(c->tokens.at("t1").member_id, 5);
  EXPECT_EQ(c->tokens.at("t1").member_name, "Eve");
}

TEST(Config, LoginAccountsAndTokenLifetimes) {
  // The default lifetimes are in seconds: 7200 is two hours for access, and 30 * 86400 is thirty
  // days for refresh.
  EXPECT_EQ(default_config().access_expires_in, 7200);
  EXPECT_EQ(default_config().refresh_expires_in, 30 * 86400);
  auto c = parse_config(R"({"user": {"access_expires_in": 60, "refresh_expires_in": 600,
      "accounts": {"ann": {"password": "pw", "member_id": 7, "member_name": "Ann"}}}})");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->access_expires_in, 60);
  EXPECT_EQ(c->refresh_expires_in, 600);
  ASSERT_EQ(c->accounts.size(), 1u);
  EXPECT_EQ(c->accounts.at("ann").password, "pw");
  EXPECT_EQ(c->accounts.at("ann").member, (Member{7, "Ann"}));
  // Giving accounts and lifetimes leaves the default tokens untouched.
  EXPECT_EQ(c->tokens, default_config().tokens);
}

TEST(Config, EnterpriseModulesAndLibraryMembers) {
  const Config d = default_config();
  EXPECT_EQ(d.modules.front(), "annotation");
  // The default setting is stored as JSON text of a JSON string, whose content is itself JSON
  // text.
  EXPECT_EQ(d.modules_setting.at("annotation"), R"("{\"extension\":\"pdf|DOCX\"}")");
  auto c = parse_config(R"({
    "enterprise": {"ent_id": 7, "modules": ["watermark"], "modules_setting": {"watermark": {"text": "x"}}},
    "user": {"tokens": {"t": {"member_id": 5, "member_name": "Eve"}},
             "accounts": {"a": {"password": "p", "member_id": 5, "member_name": "Eve"}}},
    "libraries": [{"org_id": 1, "mount_id": 11, "org_client_id": "o", "org_client_secret": "s", "ent_id": 9,
                   "members": [{"member_id": 3, "member_name": "Ann"}, {"member_id": 5, "member_name": "Dup"}]},
                  {"org_id": 2, "mount_id": 12, "org_client_id": "o2", "org_client_secret": "s2"}]})");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->modules, std::vector<std::string>{"watermark"});
  // A setting given as an object is kept as its compact JSON text.
  EXPECT_EQ(c->modules_setting, (std::map<std::string, std::string>{{"watermark", R"({"text":"x"})"}}));
  // The first library has its own ent_id, 9. The second has none and falls back to the enterprise
  // ent_id, 7.
  EXPECT_EQ(c->ent_of(c->libraries.at(0)), 9);
  EXPECT_EQ(c->ent_of(c->libraries.at(1)), 7);
  // Member 5 appears once and is named "Eve" as in the user section, not "Dup" as in the library
  // list. A library with no members still gets member 5.
  EXPECT_EQ(c->members_of(c->libraries.at(0)), (std::vector<Member>{{3, "Ann"}, {5, "Eve"}}));
  EXPECT_EQ(c->members_of(c->libraries.at(1)), (std::vector<Member>{{5, "Eve"}}));
}

TEST(Config, UploadServerMayBeNamedWithoutScheme) {
  EXPECT_FALSE(default_config().upload_server_without_scheme);
  auto c = parse_config(R"({"upload_server_without_scheme": true})");
  ASSERT_TRUE(c) << c.error();
  EXPECT_TRUE(c->upload_server_without_scheme);
  // The flag must be a JSON boolean; the string "yes" makes parsing fail.
  EXPECT_FALSE(parse_config(R"({"upload_server_without_scheme": "yes"})"));
}

TEST(Config, MalformedInputIsAnError) {
  // Rejected inputs: an empty string, a non-object, truncated JSON, a client_id of the wrong type,
  // libraries, tokens, accounts or members missing required fields, lifetimes that are zero,
  // negative or too large, modules that is not an array, and modules_setting that is not an
  // object.
  for (const char* bad : {"", "[]", "{", R"({"enterprise": {"client_id": 5}})",
                          R"({"libraries": [{"org_id": 1}]})", R"({"user": {"tokens": {"t": {}}}})",
                          R"({"user": {"accounts": {"a": {"member_id": 1}}}})",
                          R"({"user": {"access_expires_in": 0}})", R"({"user": {"refresh_expires_in": -5}})",
                          R"({"user": {"access_expires_in": 9000000000000}})",
                          R"({"enterprise": {"modules": "annotation"}})", R"({"enterprise": {"modules_setting": []}})",
                          R"({"libraries": [{"org_id": 1, "mount_id": 1, "org_client_id": "o", "org_client_secret": "s",
                              "members": [{"member_name": "no id"}]}]})"}) {
    EXPECT_FALSE(parse_config(bad)) << bad;
  }
  // A file that can't be opened is an error.
  EXPECT_FALSE(load_config("/nonexistent/emulator.json"));
}

}  // namespace
}  // namespace lvc::emulator
