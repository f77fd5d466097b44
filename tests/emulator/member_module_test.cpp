// The caller's enterprises with their modules, the libraries' enterprises, and the member search.
#include <nlohmann/json.hpp>

#include <map>

#include "emulator_fixture.hpp"

namespace lvc::emulator {
namespace {

using nlohmann::json;
using DefaultEnterprise = EmulatorTest;

// Collects member_id from each entry of the reply's "list", in reply order, so tests also check
// how the search orders its matches. A reply with no "list" throws.
std::vector<int64_t> member_ids(const Reply& r) {
  std::vector<int64_t> out;
  for (const auto& m : r.body().at("list")) out.push_back(m.at("member_id"));
  return out;
}

// The default enterprise is listed alone with id 1. Its annotation setting arrives as a string
// whose text is JSON, so it is parsed a second time before "extension" is read.
TEST_F(DefaultEnterprise, AnnotationSettingIsAJsonStringHoldingTheObject) {
  const Reply r = user_get("/m-api/1/account/ent", {});
  ASSERT_EQ(r.error_code(), 0) << r.raw;
  ASSERT_EQ(r.body().at("list").size(), 1u);
  const json& ent = r.body().at("list").at(0);
  EXPECT_EQ(ent.at("ent_id"), 1);
  EXPECT_EQ(ent.at("modules").at(0), "annotation");
  const json& setting = ent.at("modules_setting").at("annotation");
  // Checked first because get<std::string> throws on a non-string, which would hide the actual
  // value.
  ASSERT_TRUE(setting.is_string()) << setting.dump();
  EXPECT_EQ(json::parse(setting.get<std::string>()).at("extension"), "pdf|DOCX");
}

TEST_F(DefaultEnterprise, MemberSearchMatchesPartOfTheNameIgnoringCase) {
  // Each keyword is paired with the exact ids expected in order. An empty keyword matches every
  // member, and a keyword with no match gives an empty list.
  const std::vector<std::pair<std::string, std::vector<int64_t>>> cases{
      {"User", {1, 2}}, {"second", {2}}, {"", {1, 2}}, {"nobody", {}}};
  for (const auto& [keyword, ids] : cases) {
    const Reply r = user_get("/m-api/1/library/members", {{"mount_id", "101"}, {"keyword", keyword}});
    ASSERT_EQ(r.error_code(), 0) << r.raw;
    EXPECT_EQ(member_ids(r), ids) << keyword;
    EXPECT_EQ(r.body().at("count"), ids.size()) << keyword;
  }
  // start is a zero-based offset into the matches ordered 1, 2, so start=1, size=1 skips member 1
  // and returns only member 2.
  const Reply page = user_get("/m-api/1/library/members", {{"mount_id", "101"}, {"start", "1"}, {"size", "1"}});
  EXPECT_EQ(member_ids(page), std::vector<int64_t>{2});
  // org_id selects the library in place of mount_id.
  EXPECT_EQ(member_ids(user_get("/m-api/1/library/members", {{"org_id", "2"}})), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(user_get("/m-api/1/library/members", {{"mount_id", "999"}}).error_code(), code::kNotFound);
  // A request with neither mount_id nor org_id is refused even when it has a keyword.
  EXPECT_EQ(user_get("/m-api/1/library/members", {{"keyword", "a"}}).error_code(), code::kBadParam);
}

// Replaces the default configuration with enterprise 7 and two libraries. Library 102 names its
// own enterprise 9 and two members, and library 101 names none.
class ConfiguredEnterprise : public EmulatorTest {
 protected:
  ConfiguredEnterprise() {
    auto parsed = parse_config(R"({
      "enterprise": {"ent_id": 7, "modules": ["annotation", "watermark"],
                     "modules_setting": {"annotation": {"extension": "pdf"}, "watermark": "on"}},
      "libraries": [
        {"org_id": 1, "mount_id": 101, "name": "A", "org_client_id": "oc1", "org_client_secret": "os1"},
        {"org_id": 2, "mount_id": 102, "name": "B", "org_client_id": "oc2", "org_client_secret": "os2",
         "ent_id": 9, "members": [{"member_id": 40, "member_name": "Ann Lee"}, {"member_id": 42, "member_name": "Ann"}]}
      ]})");
    // Gtest does not allow fatal assertions in a constructor. On a parse failure the default
    // config stays in place and the tests fail on their own checks.
    EXPECT_TRUE(parsed) << parsed.error();
    if (parsed) config = *parsed;
  }
};

// Unlike the default, each setting comes back in the form it was written: the annotation object
// stays an object and "on" stays a string.
TEST_F(ConfiguredEnterprise, ModulesAndSettingsComeFromTheConfigAsWritten) {
  const Reply r = user_get("/m-api/1/account/ent", {});
  ASSERT_EQ(r.error_code(), 0) << r.raw;
  const json& ent = r.body().at("list").at(0);
  EXPECT_EQ(ent.at("ent_id"), 7);
  EXPECT_EQ(ent.at("modules"), json::parse(R"(["annotation", "watermark"])"));
  EXPECT_EQ(ent.at("modules_setting"), json::parse(R"({"annotation": {"extension": "pdf"}, "watermark": "on"})"));
}

TEST_F(ConfiguredEnterprise, EachLibraryNamesItsEnterpriseAndMembers) {
  const Reply mounts = user_get("/m-api/1/account/mount", {});
  ASSERT_EQ(mounts.error_code(), 0) << mounts.raw;
  // Keyed by mount_id so the check does not depend on the order of the listing.
  std::map<int64_t, std::pair<int64_t, int64_t>> by_mount;  // mount -> enterprise, member count
  for (const auto& m : mounts.body().at("list")) by_mount[m.at("mount_id")] = {m.at("ent_id"), m.at("member_count")};
  // Library 101 gives no ent_id, so it reports the caller's enterprise 7. Library 102 reports its
  // own enterprise 9.
  EXPECT_EQ(by_mount.at(101), (std::pair<int64_t, int64_t>{7, 2}));
  EXPECT_EQ(by_mount.at(102), (std::pair<int64_t, int64_t>{9, 4}));
}

TEST_F(ConfiguredEnterprise, AnExactNameIsFoundFirstAndOnlyInItsLibrary) {
  // "Ann" matches both members 40 and 42. With size 1 the exact name, 42, comes first although 40
  // is configured first, and count still gives both matches, not the page size.
  const Reply one =
      user_get("/m-api/1/library/members", {{"mount_id", "102"}, {"keyword", "Ann"}, {"size", "1"}, {"start", "0"}});
  ASSERT_EQ(one.error_code(), 0) << one.raw;
  EXPECT_EQ(member_ids(one), std::vector<int64_t>{42});
  EXPECT_EQ(one.body().at("count"), 2);
  EXPECT_EQ(one.body().at("list").at(0).at("ent_id"), 9);
  // The members of library 102 are not visible through library 101.
  EXPECT_EQ(member_ids(user_get("/m-api/1/library/members", {{"mount_id", "101"}, {"keyword", "Ann"}})),
            std::vector<int64_t>{});
}

}  // namespace
}  // namespace lvc::emulator
