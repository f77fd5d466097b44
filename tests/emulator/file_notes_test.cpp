// What hangs on files and folders: comments, reminders, lifecycle rules and folder permissions.
#include <nlohmann/json.hpp>

#include <chrono>
#include <regex>

#include "emulator_fixture.hpp"

namespace lvc::emulator {
namespace {

using nlohmann::json;
using FileNotes = EmulatorTest;

constexpr const char* kSecond = "emu-access-token-2";

// Current Unix time in seconds plus delta, as a decimal string; a negative delta gives a time in
// the past.
std::string in_seconds(int64_t delta) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count() + delta);
}

// Overwrites any mount_id already in p.
Params at(const std::string& mount, Params p) {
  p["mount_id"] = mount;
  return p;
}

// Keeps the order of the answer's list, which the reminder cases rely on.
std::vector<std::string> paths_of(const Reply& r) {
  std::vector<std::string> out;
  for (const auto& item : r.body().at("list")) out.push_back(item.at("fullpath"));
  return out;
}

TEST_F(FileNotes, CommentsListInOrderWithTheirAuthors) {
  ASSERT_EQ(
      user_post("/m-api/2/file/add_remark", at("101", {{"fullpath", "Documents"}, {"message", "first"}})).error_code(),
      0);
  // "Documents" and "/Documents/" must name the same folder, so both comments land on it.
  ASSERT_EQ(
      user_post("/m-api/2/file/add_remark", at("101", {{"fullpath", "/Documents/"}, {"message", "second"}}), kSecond)
          .error_code(),
      0);
  const Reply r = user_get("/m-api/2/file/remark", at("101", {{"fullpath", "Documents"}}));
  ASSERT_EQ(r.error_code(), 0) << r.raw;
  ASSERT_EQ(r.body().at("count"), 2);
  EXPECT_EQ(r.body().at("list").at(0).at("message"), "first");
  EXPECT_EQ(r.body().at("list").at(1).at("member_name"), "Second User");
  EXPECT_EQ(user_get("/m-api/2/file/remark", at("101", {{"fullpath", "readme.txt"}})).body().at("count"), 0);
  // A comment without a message is kBadParam; a missing path is kNotFound.
  EXPECT_EQ(user_post("/m-api/2/file/add_remark", at("101", {{"fullpath", "Documents"}})).error_code(),
            code::kBadParam);
  EXPECT_EQ(user_post("/m-api/2/file/add_remark", at("101", {{"fullpath", "nope"}, {"message", "m"}})).error_code(),
            code::kNotFound);
}

TEST_F(FileNotes, RemindersAreListedForTheirSetterAndTheReminded) {
  // Set by the default user for member 2, expiring in an hour.
  ASSERT_EQ(user_post("/m-api/2/file/set_fileremind", at("101", {{"fullpath", "readme.txt"},
                                                                 {"expire", in_seconds(3600)},
                                                                 {"reminder", "2"},
                                                                 {"data", R"({"file":["fullpath"],"metadata":{}})"},
                                                                 {"remark", "check"}}))
                .error_code(),
            0);
  // Set on the other mount, already expired an hour ago, and reminding member 1.
  ASSERT_EQ(user_post("/m-api/2/file/set_fileremind",
                      at("102", {{"fullpath", "Documents"}, {"expire", in_seconds(-3600)}, {"reminder", "1"}}))
                .error_code(),
            0);
  const Reply one = user_get("/m-api/2/file/get_fileremind", at("101", {{"fullpath", "readme.txt"}}));
  EXPECT_EQ(one.body().at("remark"), "check");
  EXPECT_EQ(one.body().at("data"), R"({"file":["fullpath"],"metadata":{}})");
  EXPECT_EQ(one.body().at("is_expire"), 0);

  // The default user set both reminders; kSecond sees only the one naming member 2. Sorting puts
  // the expired Documents reminder, the earlier expiry, before readme.txt; is_expire 1 keeps only
  // expired reminders and -1 only those still to come.
  const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> cases{
      {"emu-access-token", "", {"Documents", "readme.txt"}},  // soonest first
      {"emu-access-token", "1", {"Documents"}},
      {"emu-access-token", "-1", {"readme.txt"}},
      {kSecond, "", {"readme.txt"}},
  };
  for (const auto& [token, is_expire, paths] : cases) {
    Params p;
    if (!is_expire.empty()) p["is_expire"] = is_expire;
    EXPECT_EQ(paths_of(user_get("/m-api/2/file/get_filereminds", p, token)), paths) << token << " " << is_expire;
  }

  ASSERT_EQ(user_get("/m-api/2/file/del_fileremind", at("101", {{"fullpath", "readme.txt"}})).error_code(), 0);
  // After deletion the single-reminder answer is an empty object, not an error.
  EXPECT_EQ(user_get("/m-api/2/file/get_fileremind", at("101", {{"fullpath", "readme.txt"}})).body(), json::object());
  EXPECT_EQ(paths_of(user_get("/m-api/2/file/get_filereminds", {}, kSecond)), std::vector<std::string>{});
  // Each is kBadParam: an expiry of 0, a non-numeric expiry, no reminder at all, and a reminder
  // list with a non-numeric id.
  for (const auto& [expire, reminder] : std::vector<std::pair<std::string, std::string>>{
           {"0", "1"}, {"soon", "1"}, {in_seconds(60), ""}, {in_seconds(60), "1,x"}}) {
    EXPECT_EQ(user_post("/m-api/2/file/set_fileremind",
                        at("101", {{"fullpath", "readme.txt"}, {"expire", expire}, {"reminder", reminder}}))
                  .error_code(),
              code::kBadParam)
        << expire << " " << reminder;
  }
}

TEST_F(FileNotes, LifecycleRulesBelongToFolders) {
  const Reply added =
      user_post("/m-api/2/file/add_lifecycle",
                at("101", {{"fullpath", "Documents/"}, {"type", "time"}, {"rule", "day-6"}, {"destroy", "1"}}));
  ASSERT_EQ(added.error_code(), 0) << added.raw;
  // Only the shape of run_at is pinned, with 06:00:00 as its time, so the test does not depend on
  // the current date.
  EXPECT_TRUE(std::regex_match(added.body().at("run_at").get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d 06:00:00)")))
      << added.raw;
  const Reply got = user_get("/m-api/2/file/get_lifecycle", at("101", {{"fullpath", "Documents"}}));
  EXPECT_EQ(got.body().at("rule"), "day-6");
  EXPECT_EQ(got.body().at("destroy"), 1);
  // retainfolder was not sent and reads back as 0.
  EXPECT_EQ(got.body().at("retainfolder"), 0);
  EXPECT_EQ(got.body().at("run_at"), added.body().at("run_at"));

  // A file and the root cannot take a rule, month 13 is not a date, and "weekly" is not a known
  // type; all are kBadParam, while a missing folder is kNotFound.
  const std::vector<std::tuple<std::string, std::string, std::string, long long>> bad{
      {"readme.txt", "daysago", "3", code::kBadParam},  // a file
      {"/", "daysago", "3", code::kBadParam},           // the root
      {"Documents", "expire", "2019-13-01", code::kBadParam},
      {"Documents", "weekly", "1", code::kBadParam},
      {"nope/", "daysago", "3", code::kNotFound},
  };
  for (const auto& [path, type, rule, expected] : bad) {
    EXPECT_EQ(user_post("/m-api/2/file/add_lifecycle", at("101", {{"fullpath", path}, {"type", type}, {"rule", rule}}))
                  .error_code(),
              expected)
        << path << " " << type << " " << rule;
  }
  // Deleted with a trailing slash and read without one: both name the same folder.
  ASSERT_EQ(user_post("/m-api/2/file/del_lifecycle", at("101", {{"fullpath", "Documents/"}})).error_code(), 0);
  EXPECT_EQ(user_get("/m-api/2/file/get_lifecycle", at("101", {{"fullpath", "Documents"}})).body(), json::object());
}

Params documents(Params p) {
  p["fullpath"] = "Documents";
  return at("101", p);
}

// Returns a null json when no entry has that id, so a following .at() throws and fails the test.
json member_entry(const Reply& r, int64_t id) {
  for (const auto& m : r.body().at("list")) {
    if (m.at("member_id") == id) return m;
  }
  return json();
}

TEST_F(FileNotes, FolderPermissionsAreSetAndResetPerKind) {
  // Each call must succeed on Documents of mount 101; a failure reports which path it was.
  const auto ok = [&](const std::string& path, Params p) {
    EXPECT_EQ(user_get(path, documents(p)).error_code(), 0) << path;
  };
  // The permission value is a JSON object from id to a list of permission names; is_group and
  // is_out send it to departments or to external members instead.
  ok("/m-api/1/file/set_permission", {{"permission", R"({"2": ["file_list"]})"}});
  ok("/m-api/1/file/set_permission", {{"permission", R"({"5": ["file_preview"]})"}, {"is_group", "1"}});
  ok("/m-api/1/file/set_permission", {{"permission", R"({"9": ["file_list"]})"}, {"is_out", "1"}});
  ok("/m-api/1/file/set_permission_inherit", {{"inherit", "0"}});

  const Reply members = user_get("/m-api/1/file/get_member_permissions", documents({}));
  ASSERT_EQ(members.error_code(), 0) << members.raw;
  EXPECT_EQ(members.body().at("inherit"), 0);
  EXPECT_EQ(member_entry(members, 2).at("permissions"), json::parse(R"(["file_list"])"));
  // Member 1 is listed although nothing was set for them, with is_set 0.
  EXPECT_EQ(member_entry(members, 1).at("is_set"), 0);
  const Reply found = user_get("/m-api/1/file/get_member_permissions", documents({{"keyword", "second"}}));
  EXPECT_EQ(found.body().at("count"), 1);
  const Reply outs = user_get("/m-api/1/file/get_member_permissions", documents({{"is_out", "1"}}));
  // Only the external entry, id 9, appears when is_out is set.
  EXPECT_EQ(outs.body().at("list").at(0).at("member_id"), 9);
  EXPECT_EQ(user_get("/m-api/1/file/get_group_permissions", documents({})).body().at("list").at(0).at("group_id"), 5);

  // reset_permission takes a JSON array of ids; member 2 then reads back as not set.
  ok("/m-api/1/file/reset_permission", {{"permission", "[2]"}});
  EXPECT_EQ(member_entry(user_get("/m-api/1/file/get_member_permissions", documents({})), 2).at("is_set"), 0);
  ok("/m-api/1/file/reset_all_permission", {{"is_group", "1"}});
  EXPECT_EQ(user_get("/m-api/1/file/get_group_permissions", documents({})).body().at("list"), json::array());
  // Resetting all group permissions leaves the external member's entry in place.
  EXPECT_EQ(user_get("/m-api/1/file/get_member_permissions", documents({{"is_out", "1"}})).body().at("count"), 1);

  // Rejected permission values: empty, an array, a non-numeric id, and a name that is not in a
  // list.
  for (const char* bad : {"", "[2]", R"({"x": ["a"]})", R"({"2": "file_list"})"}) {
    EXPECT_EQ(user_get("/m-api/1/file/set_permission", documents({{"permission", bad}})).error_code(), code::kBadParam)
        << bad;
  }
  EXPECT_EQ(user_get("/m-api/1/file/reset_permission", documents({{"permission", "{}"}})).error_code(),
            code::kBadParam);
  EXPECT_EQ(user_get("/m-api/1/file/set_permission_inherit", documents({})).error_code(), code::kBadParam);
  // Permissions are read only on folders, so a file is kBadParam.
  EXPECT_EQ(user_get("/m-api/1/file/get_member_permissions", at("101", {{"fullpath", "readme.txt"}})).error_code(),
            code::kBadParam);
}

}  // namespace
}  // namespace lvc::emulator
