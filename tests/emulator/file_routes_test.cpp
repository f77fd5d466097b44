// Personal and library file operations over the shared in-memory trees.
#include <nlohmann/json.hpp>

#include "emulator/answer.hpp"
#include "emulator_fixture.hpp"

namespace lvc::emulator {
namespace {

using FileRoutes = EmulatorTest;

// Collects each entry's "filename", the last path segment, rather than its fullpath.
std::vector<std::string> names_in(const Reply& ls) {
  std::vector<std::string> out;
  for (const auto& e : ls.body().at("list")) out.push_back(e.at("filename"));
  return out;
}

// Uses the second token. Its member sees both libraries, and the member fields in each entry (id
// 2, "Second User") describe the token's member, not the library.
TEST_F(FileRoutes, MountListShowsTheConfiguredLibrariesForTheMember) {
  const Reply r = user_get("/m-api/1/account/mount", {{"dateline", "1700000000"}}, "emu-access-token-2");
  ASSERT_EQ(r.error_code(), 0) << r.raw;
  const auto& list = r.body().at("list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].at("mount_id"), 101);
  EXPECT_EQ(list[0].at("org_name"), "Team Library");
  EXPECT_EQ(list[1].at("org_id"), 2);
  EXPECT_EQ(list[0].at("member_id"), 2);
  EXPECT_EQ(list[0].at("member_name"), "Second User");
}

TEST_F(FileRoutes, CreateListRenameRoundTrip) {
  // The missing parent /work is made along the way. The reply drops the leading slash, and the
  // hash is 40 characters long.
  const Reply made = user_get("/m-api/2/file/create_folder", {{"mount_id", "101"}, {"fullpath", "/work/drafts"}});
  ASSERT_EQ(made.error_code(), 0) << made.raw;
  EXPECT_EQ(made.body().at("fullpath"), "work/drafts");
  const std::string hash = made.body().at("hash");
  EXPECT_EQ(hash.size(), 40u);

  const Reply ls = user_get("/m-api/1/file/ls", {{"mount_id", "101"}, {"fullpath", "/work"}});
  ASSERT_EQ(ls.error_code(), 0) << ls.raw;
  EXPECT_EQ(ls.body().at("count"), 1);
  const auto& entry = ls.body().at("list").at(0);
  EXPECT_EQ(entry.at("filename"), "drafts");
  EXPECT_EQ(entry.at("dir"), 1);
  EXPECT_EQ(entry.at("mount_id"), 101);
  EXPECT_EQ(entry.at("create_member_name"), "Emu User");

  // A rename keeps the node's hash. That is why the lookup by hash further down finds the node at
  // its new path.
  const Reply renamed = user_get("/m-api/1/file/rename",
                                 {{"mount_id", "101"}, {"fullpath", "/work/drafts"}, {"newname", "final"}});
  ASSERT_EQ(renamed.error_code(), 0) << renamed.raw;
  EXPECT_EQ(renamed.body().at("fullpath"), "work/final");
  EXPECT_EQ(renamed.body().at("hash"), hash);

  EXPECT_EQ(names_in(user_get("/m-api/1/file/ls", {{"mount_id", "101"}, {"fullpath", "/work"}})),
            std::vector<std::string>{"final"});
  // The old path no longer resolves once the folder is renamed.
  EXPECT_EQ(user_get("/m-api/2/file/info", {{"mount_id", "101"}, {"fullpath", "/work/drafts"}}).error_code(),
            code::kNotFound);
  const Reply info = user_get("/m-api/2/file/info", {{"mount_id", "101"}, {"hash", hash}});
  ASSERT_EQ(info.error_code(), 0) << info.raw;
  EXPECT_EQ(info.body().at("fullpath"), "work/final");
  EXPECT_TRUE(info.body().contains("property"));
}

TEST_F(FileRoutes, LibrariesKeepSeparateTrees) {
  ASSERT_EQ(user_get("/m-api/2/file/create_folder", {{"mount_id", "101"}, {"fullpath", "only-here"}}).error_code(), 0);
  // Library 102 has its own tree, so a folder made in 101 never shows up in it.
  const auto other = names_in(user_get("/m-api/1/file/ls", {{"mount_id", "102"}}));
  EXPECT_EQ(std::count(other.begin(), other.end(), "only-here"), 0);
}

TEST_F(FileRoutes, ListingPagesAndFiltersFolders) {
  // Three folders are added to library 102, which already holds Documents and readme.txt.
  for (const char* name : {"/p1", "/p2", "/p3"}) {
    ASSERT_EQ(user_get("/m-api/2/file/create_folder", {{"mount_id", "102"}, {"fullpath", name}}).error_code(), 0);
  }
  // The seeded tree holds Documents and readme.txt as well: 4 folders then 1 file.
  const Reply first = user_get("/m-api/1/file/ls", {{"mount_id", "102"}, {"start", "0"}, {"size", "2"}});
  // count is the total, 5, whatever the page size. next_start is start+size, 0+2=2, and is given
  // only while entries remain.
  EXPECT_EQ(first.body().at("count"), 5);
  EXPECT_EQ(names_in(first), (std::vector<std::string>{"Documents", "p1"}));
  EXPECT_EQ(first.body().at("next_start"), 2);
  // From start 4 only one of the 5 entries is left, so the page holds just readme.txt and carries
  // no next_start.
  const Reply last = user_get("/m-api/1/file/ls", {{"mount_id", "102"}, {"start", "4"}, {"size", "2"}});
  EXPECT_EQ(names_in(last), std::vector<std::string>{"readme.txt"});
  EXPECT_FALSE(last.body().contains("next_start"));
  // dir "1" lists only folders, and the count becomes the 4 folders.
  const Reply dirs = user_get("/m-api/1/file/ls", {{"mount_id", "102"}, {"dir", "1"}});
  EXPECT_EQ(dirs.body().at("count"), 4);
}

// Every bad request here still answers HTTP 200 and puts the service code in the body. The cases
// cover a mount_id that is missing, non-numeric or unknown; a path that is missing or holds a ".."
// segment; a negative start; info with neither path nor hash; an empty folder path; a folder over
// a file; a rename onto a taken name; and a new name with a slash.
TEST_F(FileRoutes, BadFileRequestsAnswerServiceErrors) {
  struct Case {
    const char* path;
    Params params;
    long long code;
  };
  const Case cases[] = {
      {"/m-api/1/file/ls", {}, code::kBadParam},
      {"/m-api/1/file/ls", {{"mount_id", "abc"}}, code::kBadParam},
      {"/m-api/1/file/ls", {{"mount_id", "999"}}, code::kNotFound},
      {"/m-api/1/file/ls", {{"mount_id", "101"}, {"fullpath", "missing"}}, code::kNotFound},
      {"/m-api/1/file/ls", {{"mount_id", "101"}, {"fullpath", "../x"}}, code::kBadParam},
      {"/m-api/1/file/ls", {{"mount_id", "101"}, {"start", "-1"}}, code::kBadParam},
      {"/m-api/2/file/info", {{"mount_id", "101"}}, code::kBadParam},
      {"/m-api/2/file/create_folder", {{"mount_id", "101"}, {"fullpath", ""}}, code::kBadParam},
      {"/m-api/2/file/create_folder", {{"mount_id", "101"}, {"fullpath", "readme.txt"}}, code::kConflict},
      {"/m-api/1/file/rename", {{"mount_id", "101"}, {"fullpath", "readme.txt"}, {"newname", "Documents"}},
       code::kConflict},
      {"/m-api/1/file/rename", {{"mount_id", "101"}, {"fullpath", "readme.txt"}, {"newname", "a/b"}}, code::kBadParam},
  };
  for (const auto& c : cases) {
    const Reply r = user_get(c.path, c.params);
    EXPECT_EQ(r.status, 200) << c.path;
    // On failure the message prints the route, the params as JSON and the raw reply.
    EXPECT_EQ(r.error_code(), c.code) << c.path << " " << nlohmann::json(c.params).dump() << ": " << r.raw;
  }
}

// org_post uses credentials bound to one library, so no mount_id is sent. With the default
// credentials that library is 101, where from-api/x is made.
TEST_F(FileRoutes, LibraryFamilyWorksOnTheBoundLibrary) {
  const Reply made = org_post("/m-open/1/file/create_folder", {{"fullpath", "/from-api/x"}});
  ASSERT_EQ(made.error_code(), 0) << made.raw;
  EXPECT_EQ(made.body().at("fullpath"), "from-api/x");

  // The second library's credentials reach the second library's tree, which the personal API shares.
  const Reply other = org_post("/m-open/1/file/create_folder", {{"fullpath", "second"}}, "emu-org-client-2",
                               "emu-org-secret-2");
  ASSERT_EQ(other.error_code(), 0) << other.raw;
  const auto personal = names_in(user_get("/m-api/1/file/ls", {{"mount_id", "102"}}));
  EXPECT_EQ(std::count(personal.begin(), personal.end(), "second"), 1);

  // The open-API listing takes the path without a leading slash, and its entries carry no
  // mount_id.
  const Reply ls = org_post("/m-open/1/file/ls", {{"fullpath", "from-api"}});
  ASSERT_EQ(ls.error_code(), 0) << ls.raw;
  EXPECT_EQ(ls.body().at("count"), 1);
  EXPECT_EQ(ls.body().at("list").at(0).at("fullpath"), "from-api/x");
  EXPECT_FALSE(ls.body().at("list").at(0).contains("mount_id"));

  // The open-API info reports filesize and a 40-character filehash for a file. For a folder
  // (from-api) it leaves filehash out entirely.
  const Reply info = org_post("/m-open/1/file/info", {{"fullpath", "readme.txt"}});
  ASSERT_EQ(info.error_code(), 0) << info.raw;
  EXPECT_EQ(info.body().at("filesize"), 8);
  EXPECT_EQ(info.body().at("dir"), 0);
  EXPECT_EQ(info.body().at("filehash").get<std::string>().size(), 40u);
  const Reply folder_info = org_post("/m-open/1/file/info", {{"fullpath", "from-api"}});
  EXPECT_FALSE(folder_info.body().contains("filehash"));
  EXPECT_EQ(org_post("/m-open/1/file/info", {{"fullpath", "nope"}}).error_code(), code::kNotFound);
}

}  // namespace
}  // namespace lvc::emulator
