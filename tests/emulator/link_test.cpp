// Shared links: their life from creation to closing, who sees them where, and the options they keep.
#include <nlohmann/json.hpp>

#include <chrono>

#include "emulator/state/link_store.hpp"
#include "emulator_fixture.hpp"

namespace lvc::emulator {
namespace {

using Links = EmulatorTest;

// The token of a second member, used to make links that the default user does not own.
constexpr const char* kSecond = "emu-access-token-2";

// Current time in whole seconds, the unit the link deadlines use.
int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Params at(const std::string& mount, Params p) {
  p["mount_id"] = mount;
  return p;
}

// Collects each item's "code" in order.
std::vector<std::string> codes(const nlohmann::json& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.at("code"));
  return out;
}

// The link is created by POST. auth "110" is read back below as download "1" and upload "0".
TEST_F(Links, CreatedLinkIsListedForItsFileAndFollowsARename) {
  const Reply made = user_post("/m-api/1/file/create_file_link", at("101", {{"fullpath", "readme.txt"},
                                                                            {"dir", "0"},
                                                                            {"deadline", "2d"},
                                                                            {"auth", "110"},
                                                                            {"scope", "1"},
                                                                            {"password", "pw"}}));
  ASSERT_EQ(made.error_code(), 0) << made.raw;
  const std::string code = made.body().at("code");
  // link and qr_url are absolute addresses built on the emulator's own host and port.
  const std::string base = "http://127.0.0.1:" + std::to_string(port());
  EXPECT_EQ(made.body().at("link"), base + "/l/" + code);
  EXPECT_EQ(made.body().at("qr_url"), base + "/qr/" + code);

  ASSERT_EQ(
      user_get("/m-api/1/file/rename", at("101", {{"fullpath", "readme.txt"}, {"newname", "notes.txt"}})).error_code(),
      0);
  // The link is found under the file's new name after the rename, so it stays attached to the node
  // rather than to the old path.
  const Reply listed = user_get("/m-api/1/file/file_link_list", at("101", {{"fullpath", "/notes.txt"}}));
  ASSERT_EQ(listed.error_code(), 0) << listed.raw;
  ASSERT_EQ(listed.body().at("owner").size(), 1u) << listed.raw;
  const auto& item = listed.body().at("owner").at(0);
  EXPECT_EQ(item.at("code"), code);
  EXPECT_EQ(item.at("fullpath"), "notes.txt");
  // The listing gives mount_id, member_id and deadline as strings. deadline "2d" resolves to now
  // plus 172800 seconds, allowing 5 seconds of drift, and "day" keeps the 2.
  EXPECT_EQ(item.at("mount_id"), "101");
  EXPECT_EQ(item.at("member_id"), "1");
  EXPECT_NEAR(std::stoll(item.at("deadline").get<std::string>()), now() + 2 * 86400, 5);
  EXPECT_EQ(item.at("property").at("scope"), "1");
  EXPECT_EQ(item.at("property").at("download"), "1");
  EXPECT_EQ(item.at("property").at("upload"), "0");
  EXPECT_EQ(item.at("property").at("password"), "pw");
  EXPECT_EQ(item.at("property").at("day"), 2);
  EXPECT_EQ(listed.body().at("other"), nlohmann::json::array());
}

TEST_F(Links, OwnLinksAreOwnerAndTheOthersAreOther) {
  // Both members link the same folder. Each one sees their own links under "owner" and the other
  // member's under "other".
  const Reply mine = user_post("/m-api/1/file/create_file_link", at("101", {{"fullpath", "Documents"}, {"dir", "1"}}));
  const Reply theirs =
      user_post("/m-api/1/file/create_file_link", at("101", {{"fullpath", "Documents"}, {"dir", "1"}}), kSecond);
  ASSERT_EQ(theirs.error_code(), 0) << theirs.raw;
  ASSERT_NE(mine.body().at("code"), theirs.body().at("code"));
  const Reply first = user_get("/m-api/1/file/file_link_list", at("101", {{"fullpath", "Documents"}}));
  EXPECT_EQ(codes(first.body().at("owner")), std::vector<std::string>{mine.body().at("code")});
  EXPECT_EQ(codes(first.body().at("other")), std::vector<std::string>{theirs.body().at("code")});
  const Reply second = user_get("/m-api/1/file/file_link_list", at("101", {{"fullpath", "Documents"}}), kSecond);
  EXPECT_EQ(codes(second.body().at("owner")), std::vector<std::string>{theirs.body().at("code")});
  EXPECT_EQ(first.body().at("owner").at(0).at("type"), "folder");
  EXPECT_EQ(first.body().at("owner").at(0).at("deadline"), "-1");  // no deadline sent: never expires
}

TEST_F(Links, UpdateThenCloseInItsOwnLibraryOnly) {
  const Reply made = user_post("/m-api/1/file/create_file_link",
                               at("101", {{"fullpath", "readme.txt"}, {"deadline", "1w"}, {"password", "pw"}}));
  const std::string code = made.body().at("code");
  // The client sends an update's map as it is, empty values included: an empty value clears the option.
  const Reply updated = user_get("/m-api/1/file/update_file_link",
                                 {{"code", code}, {"auth", "111"}, {"deadline", "-1"}, {"password", ""}});
  ASSERT_EQ(updated.error_code(), 0) << updated.raw;
  const Reply detail = user_get("/m-api/1/file/file_link_detail", {{"code", code}});
  ASSERT_EQ(detail.error_code(), 0) << detail.raw;
  EXPECT_EQ(detail.body().at("deadline"), "-1");
  EXPECT_EQ(detail.body().at("property").at("upload"), "1");
  EXPECT_EQ(detail.body().at("property").at("password"), "");
  EXPECT_EQ(detail.body().at("fullpath"), "readme.txt");
  EXPECT_EQ(detail.body().at("state"), 1);

  // Closing works only through the link's own library: 102 gives kNotFound. Closing twice succeeds
  // both times and leaves state 0.
  EXPECT_EQ(user_post("/m-api/1/file/close_file_link", at("102", {{"code", code}})).error_code(), code::kNotFound);
  ASSERT_EQ(user_post("/m-api/1/file/close_file_link", at("101", {{"code", code}})).error_code(), 0);
  EXPECT_EQ(user_post("/m-api/1/file/close_file_link", at("101", {{"code", code}})).error_code(), 0);
  EXPECT_EQ(user_get("/m-api/1/file/file_link_detail", {{"code", code}}).body().at("state"), 0);
  // A closed link can no longer be updated (kBadParam).
  EXPECT_EQ(user_get("/m-api/1/file/update_file_link", {{"code", code}, {"auth", "100"}}).error_code(),
            code::kBadParam);

  // The list's state filter: omitted or "1" shows only open links, so the closed link disappears,
  // while "0" and "-1" include it.
  const std::vector<std::pair<std::string, size_t>> by_state{{"", 0}, {"1", 0}, {"0", 1}, {"-1", 1}};
  for (const auto& [state, count] : by_state) {
    Params p = at("101", {{"fullpath", "readme.txt"}});
    if (!state.empty()) p["state"] = state;
    EXPECT_EQ(user_get("/m-api/1/file/file_link_list", p).body().at("owner").size(), count) << "state " << state;
  }
}

// Each case adds its options to a readme.txt link request. Bad auth, scope, deadline or startline
// values are kBadParam. Scope 3 needs authems, and edit is refused with scope 0 but allowed with
// scope 3 or with no scope.
TEST_F(Links, BadOptionsCodesAndPathsAreServiceErrors) {
  const std::vector<std::pair<Params, long long>> cases{
      {{{"auth", "011"}}, code::kBadParam},
      {{{"scope", "2"}}, code::kBadParam},
      {{{"deadline", "3q"}}, code::kBadParam},
      {{{"scope", "3"}}, code::kBadParam},  // an identity check needs authems
      {{{"scope", "0"}, {"edit", "1"}}, code::kBadParam},
      {{{"startline", "0"}}, code::kBadParam},
      {{{"scope", "3"}, {"authems", "a@example.com"}, {"edit", "1"}}, 0},
      {{{"edit", "1"}}, 0},  // no scope sent
  };
  for (const auto& [options, expected] : cases) {
    Params p = at("101", {{"fullpath", "readme.txt"}});
    // insert does not replace keys that are already there. None of the options repeat fullpath or
    // mount_id.
    p.insert(options.begin(), options.end());
    EXPECT_EQ(user_post("/m-api/1/file/create_file_link", p).error_code(), expected) << options.begin()->first;
  }
  EXPECT_EQ(user_post("/m-api/1/file/create_file_link", at("101", {{"fullpath", "nope.txt"}})).error_code(),
            code::kNotFound);
  EXPECT_EQ(user_get("/m-api/1/file/file_link_list", at("101", {{"fullpath", "nope"}})).error_code(), code::kNotFound);
  EXPECT_EQ(user_get("/m-api/1/file/file_link_detail", {{"code", "unknown"}}).error_code(), code::kNotFound);
  EXPECT_EQ(user_get("/m-api/1/file/update_file_link", {{"code", "unknown"}}).error_code(), code::kNotFound);
  EXPECT_EQ(user_get("/m-api/1/file/file_link_detail", {}).error_code(), code::kBadParam);
}

// link_deadline turns "" and "-1" into -1, keeps a plain number as an absolute time, and counts d,
// W, m and y from t. 1m is 30 days (2592000) and 1y is 365 days (31536000). A missing or negative
// count, leading letters, an unknown unit or an overflowing count give nullopt.
TEST(LinkDeadline, RelativeTimesCountFromNow) {
  const int64_t t = 1700000000;
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases{
      {"", -1},
      {"-1", -1},
      {"1735660800", 1735660800},
      {"2d", t + 2 * 86400},
      {"1W", t + 604800},
      {"1m", t + 2592000},
      {"1y", t + 31536000},
      {"3q", std::nullopt},
      {"d", std::nullopt},
      {"x2d", std::nullopt},
      {"-2d", std::nullopt},
      {"99999999999999999d", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(link_deadline(text, t), expected) << text;
}

}  // namespace
}  // namespace lvc::emulator
