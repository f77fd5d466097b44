// Personal file operations beyond listing: the recycle bin, copy and move, versions, locks, tags, the
// change feed, the queue, the account and the addresses the client makes absolute.
#include <nlohmann/json.hpp>

#include <chrono>

#include "emulator/answer.hpp"
#include "emulator/signing.hpp"
#include "emulator_fixture.hpp"

namespace lvc::emulator {
namespace {

using FileOps = EmulatorTest;

// Copies the given params and sets mount_id on the copy, replacing any mount_id already there, so
// each request names its library in one place.
Params at(const std::string& mount, Params p) {
  p["mount_id"] = mount;
  return p;
}

// Collects the "fullpath" of every entry in order; at() throws on an entry without the key, so a
// malformed list fails the test instead of being skipped.
std::vector<std::string> paths_in(const nlohmann::json& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.at("fullpath"));
  return out;
}

// The folder work/a is made first so that deleting /work sends a folder with contents to the bin,
// and recovering it can be checked by finding the child again.
TEST_F(FileOps, DeleteRecoverAndPurgeThroughTheRecycleBin) {
  ASSERT_EQ(user_get("/m-api/2/file/create_folder", at("101", {{"fullpath", "/work/a"}})).error_code(), 0);
  // "fullpaths" carries several paths joined by '|'. Only the two top-level entries land in the
  // bin, so the count below is 2, not 3, even though work holds a.
  ASSERT_EQ(user_get("/m-api/1/file/del", at("101", {{"fullpaths", "/work|/readme.txt"}})).error_code(), 0);
  const Reply bin = user_get("/m-api/1/file/recycle", at("101", {{"start", "0"}, {"size", "10"}}));
  ASSERT_EQ(bin.error_code(), 0) << bin.raw;
  EXPECT_EQ(bin.body().at("count"), 2);
  // Bin entries report their fullpath without the leading slash, and readme.txt comes before work.
  EXPECT_EQ(paths_in(bin.body().at("list")), (std::vector<std::string>{"readme.txt", "work"}));

  ASSERT_EQ(user_get("/m-api/1/file/recover", at("101", {{"fullpaths", "/work"}})).error_code(), 0);
  // Finding work/a after the recover shows the whole subtree came back, not just the folder.
  EXPECT_EQ(user_get("/m-api/2/file/info", at("101", {{"fullpath", "work/a"}})).error_code(), 0);
  // Once work is recovered the bin no longer holds it, so a second recover of the same path is
  // kNotFound.
  EXPECT_EQ(user_get("/m-api/1/file/recover", at("101", {{"fullpaths", "/work"}})).error_code(), code::kNotFound);

  // del_completely takes the singular "fullpath" and answers with a queue_id; its progress is read
  // back through the queue route.
  const Reply purged = user_get("/m-api/1/file/del_completely", at("101", {{"fullpath", "/readme.txt"}}));
  ASSERT_EQ(purged.error_code(), 0) << purged.raw;
  const std::string queue_id = purged.body().at("queue_id");
  const Reply status = user_get("/m-api/1/file/queue", at("101", {{"queue_id", queue_id}}));
  ASSERT_TRUE(status.body().is_array()) << status.raw;
  // The test reads the queue right away, with no polling, and expects state 2 on the first read.
  EXPECT_EQ(status.body().at(0).at("state"), 2);
  // A comma-separated list of queue ids that includes one unknown id fails the whole query with
  // kNotFound rather than returning a partial array.
  EXPECT_EQ(user_get("/m-api/1/file/queue", at("101", {{"queue_id", queue_id + ",q-999"}})).error_code(),
            code::kNotFound);

  // Deleting work/a puts a fresh entry in the bin, so clear has something to empty.
  ASSERT_EQ(user_get("/m-api/1/file/del", at("101", {{"fullpath", "/work/a"}})).error_code(), 0);
  // clear also answers with a queue_id. Afterwards a recycle call without start or size still
  // reports a count of 0.
  EXPECT_TRUE(user_get("/m-api/1/file/clear", at("101", {})).body().contains("queue_id"));
  EXPECT_EQ(user_get("/m-api/1/file/recycle", at("101", {})).body().at("count"), 0);
  // A del call with neither fullpath nor fullpaths is kBadParam, and so is deleting the root "/".
  EXPECT_EQ(user_get("/m-api/1/file/del", at("101", {})).error_code(), code::kBadParam);
  EXPECT_EQ(user_get("/m-api/1/file/del", at("101", {{"fullpath", "/"}})).error_code(), code::kBadParam);
}

// Both readme.txt and the folder Documents are copied into /Documents of library 102. The reply
// lists the new paths in the order given, so the folder lands at Documents/Documents, which info
// reports as dir 1.
TEST_F(FileOps, CopyAndMoveWithinAndAcrossLibraries) {
  const Reply copied = user_get("/m-api/1/file/copy", at("101", {{"fullpaths", "/readme.txt|/Documents"},
                                                                 {"target_mount_id", "102"},
                                                                 {"target_fullpath", "/Documents"}}));
  ASSERT_EQ(copied.error_code(), 0) << copied.raw;
  EXPECT_EQ(paths_in(copied.body().at("list")),
            (std::vector<std::string>{"Documents/readme.txt", "Documents/Documents"}));
  EXPECT_TRUE(user_get("/m-api/2/file/info", at("102", {{"fullpath", "Documents/Documents"}})).body().at("dir") == 1);

  // readme.txt already sits in 102's /Documents after the copy above, so copying it again is
  // kConflict unless overwrite is "1". The value "2" is refused rather than read as true.
  const Params again{{"fullpath", "/readme.txt"}, {"target_mount_id", "102"}, {"target_fullpath", "/Documents"}};
  EXPECT_EQ(user_get("/m-api/1/file/copy", at("101", again)).error_code(), code::kConflict);
  Params overwrite = again;
  overwrite["overwrite"] = "1";
  EXPECT_EQ(user_get("/m-api/1/file/copy", at("101", overwrite)).error_code(), 0);
  overwrite["overwrite"] = "2";
  EXPECT_EQ(user_get("/m-api/1/file/copy", at("101", overwrite)).error_code(), code::kBadParam);

  // A move inside one library names the same library as target_mount_id. The file then exists only
  // under Documents.
  const Params into_docs{{"fullpath", "/readme.txt"}, {"target_mount_id", "101"}, {"target_fullpath", "/Documents"}};
  ASSERT_EQ(user_get("/m-api/1/file/move", at("101", into_docs)).error_code(), 0);
  EXPECT_EQ(user_get("/m-api/2/file/info", at("101", {{"fullpath", "Documents/readme.txt"}})).error_code(), 0);
  EXPECT_EQ(user_get("/m-api/2/file/info", at("101", {{"fullpath", "readme.txt"}})).error_code(), code::kNotFound);
  // A move without target_fullpath is kBadParam. A move to a library that does not exist (999) is
  // kNotFound.
  const Params no_target{{"fullpath", "/Documents"}, {"target_mount_id", "102"}};
  EXPECT_EQ(user_get("/m-api/1/file/move", at("101", no_target)).error_code(), code::kBadParam);
  const Params unknown{{"fullpath", "/Documents"}, {"target_mount_id", "999"}, {"target_fullpath", "/"}};
  EXPECT_EQ(user_get("/m-api/1/file/move", at("101", unknown)).error_code(), code::kNotFound);
}

// The seeded readme.txt has exactly one version, version 1, made by member "emulator" in the "Team
// Library" organisation.
TEST_F(FileOps, HistoryRevertLocksAndTags) {
  const Reply history = user_get("/m-api/2/file/history", at("101", {{"fullpath", "/readme.txt"}}));
  ASSERT_EQ(history.error_code(), 0) << history.raw;
  ASSERT_EQ(history.body().at("count"), 1);
  const auto& first = history.body().at("list").at(0);
  EXPECT_EQ(first.at("version"), 1);
  EXPECT_EQ(first.at("member_name"), "emulator");
  EXPECT_EQ(first.at("org_name"), "Team Library");

  // Reverting to a version by its hid adds a new version instead of rewriting history, so the
  // count goes from 1 to 2.
  const Reply reverted =
      user_get("/m-api/2/file/revert", at("101", {{"fullpath", "/readme.txt"}, {"hid", first.at("hid")}}));
  ASSERT_EQ(reverted.error_code(), 0) << reverted.raw;
  EXPECT_EQ(user_get("/m-api/2/file/history", at("101", {{"fullpath", "/readme.txt"}})).body().at("count"), 2);

  // info fetches a fresh copy on each call, so every lock change is read back from the server.
  // lock returns only the error code.
  auto info = [&] { return user_get("/m-api/2/file/info", at("101", {{"fullpath", "readme.txt"}})).body(); };
  auto lock = [&](const char* path, const char* action) {
    return user_get("/m-api/1/file/lock", at("101", {{"fullpath", path}, {"lock", action}})).error_code();
  };
  ASSERT_EQ(lock("readme.txt", "lock"), 0);
  EXPECT_EQ(info().at("lock"), 1);
  ASSERT_EQ(lock("readme.txt", "unlock"), 0);
  EXPECT_EQ(info().at("lock"), 0);
  // The lock field takes the words "lock" and "unlock"; "1" is kBadParam. Locking the folder
  // Documents is also kBadParam.
  EXPECT_EQ(lock("readme.txt", "1"), code::kBadParam);
  EXPECT_EQ(lock("Documents", "lock"), code::kBadParam);

  // Tags are addressed by the file's hash taken from info, not by path. The keyword string, with
  // its ';' separator and non-ASCII text, comes back unchanged as property.tag.
  ASSERT_EQ(user_get("/m-api/1/file/keyword", at("101", {{"hash", info().at("hash")}, {"keywords", "秋天;很美"}}))
                .error_code(),
            0);
  EXPECT_EQ(info().at("property").at("tag"), "秋天;很美");
}

// The time is taken in milliseconds before the changes, so the window from now-1000 to now+60000
// covers the create and the rename.
TEST_F(FileOps, UpdatesListTheChangesOfTheWindowNewestFirst) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_EQ(user_get("/m-api/2/file/create_folder", at("101", {{"fullpath", "/fresh"}})).error_code(), 0);
  ASSERT_EQ(user_get("/m-api/1/file/rename", at("101", {{"fullpath", "/fresh"}, {"newname", "renamed"}})).error_code(),
            0);
  // The seeded files are changes of the emulator's own (member 0) from just before.
  const Params window{{"from_datelinems", std::to_string(now - 1000)},
                      {"to_datelinems", std::to_string(now + 60000)},
                      {"act_member_id", "1"}};

  // act_member_id 1 keeps only the user's own changes, which leaves two groups. They come newest
  // first, so the first entry is the rename. Each entry sits under body[i].info[0].list[0].
  const Reply all = user_get("/m-api/2/updates/file_updates", at("101", window));
  ASSERT_TRUE(all.body().is_array()) << all.raw;
  ASSERT_EQ(all.body().size(), 2u);
  const auto& newest = all.body().at(0).at("info").at(0).at("list").at(0);
  EXPECT_EQ(newest.at("fullpath"), "renamed");
  EXPECT_EQ(newest.at("member_name"), "Emu User");

  Params adds = window;
  // Adding act "1" keeps one of the two changes.
  adds["act"] = "1";
  EXPECT_EQ(user_get("/m-api/2/updates/file_updates", at("101", adds)).body().size(), 1u);
  // A window that holds no changes answers a bare "{}" object, not an empty array. A request with
  // no window at all is kBadParam.
  const Params later{{"from_datelinems", std::to_string(now + 60000)}, {"to_datelinems", std::to_string(now + 90000)}};
  EXPECT_EQ(user_get("/m-api/2/updates/file_updates", at("101", later)).raw, "{}");
  EXPECT_EQ(user_get("/m-api/2/updates/file_updates", at("101", {})).error_code(), code::kBadParam);
}

TEST_F(FileOps, AccountSearchExistenceAndAddresses) {
  // account/info needs no mount_id and reports the member that owns the token: member 1, account
  // "emu".
  const Reply account = user_get("/m-api/1/account/info", {{"dateline", "1700000000"}});
  ASSERT_EQ(account.error_code(), 0) << account.raw;
  EXPECT_EQ(account.body().at("member_id"), 1);
  EXPECT_EQ(account.body().at("member_account"), "emu");
  EXPECT_EQ(account.body().at("member_email"), "emu@emulator.invalid");

  // The keyword "READ" finds the lowercase readme.txt, so the search ignores case.
  const Reply found = user_get("/m-api/2/file/search", at("101", {{"keyword", "READ"}}));
  EXPECT_EQ(paths_in(found.body().at("list")), std::vector<std::string>{"readme.txt"});
  EXPECT_EQ(user_get("/m-api/2/file/exist", at("101", {{"fullpath", "/readme.txt"}})).body().at("exist"), 1);
  EXPECT_EQ(user_get("/m-api/2/file/exist", at("101", {{"fullpath", "/nope"}})).body().at("exist"), 0);
  // The totals for the root of library 101 are the seeded tree: one folder, Documents, and one
  // 8-byte file, readme.txt.
  const Reply totals = user_get("/m-api/2/file/attribute", at("101", {{"fullpath", "/"}}));
  EXPECT_EQ(totals.body(), nlohmann::json({{"file_count", 1}, {"folder_count", 1}, {"file_size", 8}}));

  // With edit "1" the edit address comes back relative, starting with /edit/ and ending with
  // ?mode=edit.
  const Reply edit = user_get("/m-api/2/file/cedit_url", at("101", {{"fullpath", "readme.txt"}, {"edit", "1"}}));
  const std::string url = edit.body().at("url");
  EXPECT_TRUE(url.starts_with("/edit/") && url.ends_with("?mode=edit")) << url;

  // A multipart POST is verified over its text fields, as the image search upload sends it.
  httplib::Client raw("127.0.0.1", port());
  // Only the text fields are signed. The file part is left out of the signature, so the server
  // must check the signature over the text fields alone.
  const Params fields{{"mount_id", "101"}, {"token", "emu-access-token"}};
  httplib::MultipartFormDataItems items{{"mount_id", "101", "", ""},
                                        {"token", "emu-access-token", "", ""},
                                        {"sign", signature(fields, "emu-user-client-secret", {}), "", ""},
                                        {"file", "\x89PNG", "a.png", "image/png"}};
  auto res = raw.Post("/m-api/2/file/image_search", items);
  ASSERT_TRUE(res);
  // value("count", -1) turns a missing count into -1, so a malformed reply fails the check instead
  // of throwing.
  EXPECT_EQ(nlohmann::json::parse(res->body).value("count", -1), 0) << res->body;
}

}  // namespace
}  // namespace lvc::emulator
