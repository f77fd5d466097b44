/*
 * Checks the doctor checks and the cache helpers they use. The auth, network, version and
 * performance checks each turn one input into a CheckResult with a status of pass, warn or fail,
 * plus a message, a hint and a detail. Network and version checks run against local fake servers.
 * CacheTest points LVC_CACHE_DIR at a scratch folder and builds files with chosen ages, then
 * checks counting, cleaning and doctor::checkCache. Walk hooks passed to cleanCacheFiles change
 * the tree mid-walk.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/cache/cache_common.hpp"
#include "app/commands/doctor/doctor_checks.hpp"
#include "support/env_guard.hpp"
#include "support/refusing_port.hpp"
#include "support/release_server.hpp"
#include "support/test_support.hpp"

namespace lvc::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using doctor::CheckResult;

// Builds a stored login whose expiry is the given offset from now, in the time type that
// auth::TokenData uses.
auth::TokenData login(std::string access, std::string refresh, std::chrono::seconds expiresIn) {
  auth::TokenData data;
  data.AccessToken = std::move(access);
  data.RefreshToken = std::move(refresh);
  data.ExpiresAt = std::chrono::time_point_cast<auth::Time::duration>(std::chrono::system_clock::now() + expiresIn);
  return data;
}

TEST(DoctorAuth, SaysWhatTheStoredLoginIsGoodFor) {
  using Loaded = Result<std::optional<auth::TokenData>>;
  struct Case {
    const char* name;
    Loaded login;
    const char* status;
    const char* message;
    const char* hint;
  };
  const Case cases[] = {
      {"none", Loaded(std::nullopt), "fail", "未登录", "运行 lvc auth login 进行登录"},
      {"unreadable", Loaded(fail(plainError("damaged"))), "fail", "未登录", "运行 lvc auth login 进行登录"},
      {"empty tokens", Loaded(login("", "", 1h)), "fail", "未登录", "运行 lvc auth login 进行登录"},
      {"valid", Loaded(login("a", "", 1h)), "pass", "已登录", ""},
      {"within the margin", Loaded(login("a", "r", 2min)), "warn", "Access Token 已过期, 但 Refresh Token 可用",
       "运行 lvc auth refresh 刷新登录状态"},
      {"expired", Loaded(login("a", "", -1h)), "fail", "登录已过期", "运行 lvc auth login 重新登录"},
  };
  for (const auto& c : cases) {
    const CheckResult r = doctor::checkAuth(c.login, "vault", false);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
    EXPECT_EQ(r.hint, c.hint) << c.name;
    // Whatever the outcome, the detail carries only the store name passed in.
    EXPECT_EQ(r.detail, nlohmann::ordered_json({{"store", "vault"}})) << c.name;
  }
  // With the third argument true, the hint for a missing login is dropped, while an expired login
  // with a refresh token still gets the refresh hint.
  EXPECT_EQ(doctor::checkAuth(Loaded(std::nullopt), "vault", true).hint, "");
  EXPECT_EQ(doctor::checkAuth(Loaded(login("a", "r", -1h)), "vault", true).hint, "运行 lvc auth refresh 刷新登录状态");
}

TEST(DoctorResult, JsonHasTheRecordOrderAndLeavesOutEmptyParts) {
  CheckResult r{"cache", "warn", "m", "", nullptr};
  // An empty hint and a null detail are left out, and the keys keep their record order rather than
  // being sorted.
  EXPECT_EQ(r.toJSON().dump(), R"({"name":"cache","status":"warn","message":"m"})");
  r.hint = "h";
  r.detail = {{"k", 1}};
  EXPECT_EQ(r.toJSON().dump(), R"({"name":"cache","status":"warn","message":"m","hint":"h","detail":{"k":1}})");
}

TEST(DoctorNetwork, AnyAnswerIsReachableWithItsStatus) {
  testsupport::ReleaseServer server;
  ASSERT_NE(server.port(), 0);
  // A server error still counts as reachable, and its status code is shown in the message.
  server.answer("/", {500, "oops"});
  CheckResult r = doctor::checkNetwork(server.base(), 10s, {});
  EXPECT_EQ(r.status, "pass");
  EXPECT_EQ(r.message.rfind(server.base() + " 可达 (延迟 ", 0), 0u) << r.message;
  EXPECT_NE(r.message.find("ms, 状态码 500)"), std::string::npos) << r.message;
  // The probe uses HEAD, so no body is fetched.
  EXPECT_EQ(server.requests().at(0).method, "HEAD");

  testsupport::RefusingPort refusing;
  r = doctor::checkNetwork(refusing.url(), 10s, {});
  EXPECT_EQ(r.status, "fail");
  EXPECT_EQ(r.message.rfind(refusing.url() + " 不可达: ", 0), 0u) << r.message;
  EXPECT_EQ(r.hint, "请检查网络连接或代理设置");
}

TEST(DoctorNetwork, UserInfoOfTheAddressIsNeverShown) {
  testsupport::ReleaseServer server;
  ASSERT_NE(server.port(), 0);
  testsupport::RefusingPort refusing;
  const auto withUser = [](const std::string& base) { return "http://user:PASSWORD@" + base.substr(7); };
  for (const auto& [base, verdict] : {std::pair{server.base(), " 可达 "}, std::pair{refusing.url(), " 不可达: "}}) {
    const CheckResult r = doctor::checkNetwork(withUser(base), 10s, {});
    // The message shows the address without its user info, whether the host is reached or not.
    EXPECT_EQ(r.message.rfind(base + verdict, 0), 0u) << r.message;
    EXPECT_EQ(r.message.find("PASSWORD"), std::string::npos) << r.message;
  }
}

TEST(DoctorVersion, ComparesTheLatestReleaseWithTheRunningVersion) {
  testsupport::ReleaseServer server;
  ASSERT_NE(server.port(), 0);
  testsupport::EnvGuard env("LVC_UPGRADE_URL", server.base());
  server.publish({{.tag = "v1.3.0"}});
  // A snapshot build is reported as older than the latest tag.
  EXPECT_EQ(doctor::checkVersion("v0.0.0-SNAPSHOT", velora::RequestGate::Send).message, "有新版本 (当前 v0.0.0-SNAPSHOT, 最新 v1.3.0)");
  // A version without the leading v matches the tag that has one.
  EXPECT_EQ(doctor::checkVersion("1.3.0", velora::RequestGate::Send).message, "已是最新版本 v1.3.0");
  EXPECT_EQ(doctor::checkVersion("", velora::RequestGate::Send).status, "warn");
  server.answer(std::string(testsupport::ReleaseServer::kRepo) + "/releases/latest", {500, "down"});
  const CheckResult failed = doctor::checkVersion("1.3.0", velora::RequestGate::Send);
  EXPECT_EQ(failed.status, "fail");
  // The fetch error is nested inside the check's own message prefix.
  EXPECT_EQ(failed.message, "无法获取最新版本: 获取最新版本失败: GitHub API 返回 HTTP 500: down");
  EXPECT_EQ(failed.hint, "请检查网络连接");
  // An empty version is shown as v0.0.0, while other text is shown as it is.
  EXPECT_EQ(doctor::displayVersion(""), "v0.0.0");
  EXPECT_EQ(doctor::displayVersion("dev"), "dev");
}

TEST(DoctorPerf, NamesTheReportAndItsLocalTime) {
  // In POSIX TZ syntax "CST-8" is eight hours ahead of UTC, so 06:05:59.5 UTC shows as 14:05. The
  // seconds and the fraction are dropped.
  testsupport::ZoneGuard zone("CST-8");
  PerfReport report;
  report.command = "lvc file ls";
  report.timestamp = "2026-09-22T06:05:59.5Z";
  EXPECT_EQ(doctor::checkPerf(report).message, "报告可用 (lvc file ls, 2026-09-22 14:05)");
  const CheckResult missing = doctor::checkPerf(fail(plainError("none")));
  EXPECT_EQ(missing.status, "warn");
  EXPECT_EQ(missing.message, "未找到性能报告");
}

// A cache root in a scratch folder, named by LVC_CACHE_DIR.
class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    // The spaces around the path check that the variable is trimmed.
    env_.set("LVC_CACHE_DIR", "  " + root_ + "  ");
  }
  // Writes the file, then sets its access and modification times to now minus age, truncated to
  // whole seconds, so the stale logic sees a chosen age.
  void file(const std::string& rel, const std::string& data, std::chrono::seconds age = 0s) {
    const fs::path p = fs::path(root_) / rel;
    fs::create_directories(p.parent_path());
    testsupport::writeAll(p, data);
    const auto when = std::chrono::system_clock::now() - age;
    const timespec t{std::chrono::system_clock::to_time_t(when), 0};
    const timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }
  // Writes a tool snapshot whose saved_at is the UTC time age hours ago, in ISO form. The file's
  // own time is left at now.
  void toolSnapshot(const std::string& key, std::chrono::hours age) {
    const auto saved = std::chrono::system_clock::now() - age;
    const timespec t{std::chrono::system_clock::to_time_t(saved), 0};
    char text[32];
    struct tm utc {};
    gmtime_r(&t.tv_sec, &utc);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    file("default_default/tools/" + key + ".json", std::string(R"({"saved_at":")") + text + R"(","tools":[]})");
  }

  testsupport::TempDir scratch_{"lvc-cache"};
  const std::string root_ = scratch_.path() + "/cache";
  testsupport::EnvGuard env_;
};

TEST_F(CacheTest, RootComesFromTheTrimmedVariableElseTheDefault) {
  EXPECT_EQ(cache::cacheRoot(), root_);
  env_.set("LVC_CACHE_DIR", "   ");
  env_.set("HOME", scratch_.path());
  // A blank variable counts as unset, so the root falls back to .lvc/cache under HOME.
  EXPECT_EQ(cache::cacheRoot(), scratch_.path() + "/.lvc/cache");
}

TEST_F(CacheTest, MissingOrBlankRootIsEmpty) {
  // A missing root reports zero files and removes nothing, rather than failing.
  EXPECT_EQ(cache::cacheDirectoryStats(root_)->files, 0);
  EXPECT_EQ(*cache::cleanCacheFiles(root_, false), 0);
  EXPECT_EQ(cache::cacheDirectoryStats("  ")->bytes, 0);
  const CheckResult r = doctor::checkCache();
  EXPECT_EQ(r.status, "warn");
  EXPECT_EQ(r.message, "缓存为空 (首次使用)");
}

TEST_F(CacheTest, CountsRegularFilesOnlyAndNeverFollowsLinks) {
  file("a.json", "12345");
  file("deep/er/b.json", "123");
  const std::string outside = scratch_.path() + "/outside";
  fs::create_directories(outside);
  testsupport::writeAll(outside + "/big", std::string(1000, 'x'));
  fs::create_symlink(outside + "/big", root_ + "/file-link");
  fs::create_directory_symlink(outside, root_ + "/dir-link");
  auto stats = cache::cacheDirectoryStats(root_);
  ASSERT_TRUE(stats) << errorText(stats.error());
  EXPECT_EQ(stats->files, 2);
  // Only the two regular files count, 5 plus 3 bytes. Neither link nor the 1000-byte target behind
  // them is counted.
  EXPECT_EQ(stats->bytes, 8);
}

// Cleaning takes the store's snapshots (and the temporaries of cut-short writes) and nothing else: not
// other files, not files of snapshot names elsewhere in the tree, not links, not what links point to.
TEST_F(CacheTest, CleaningRemovesOnlyTheStoresOwnFiles) {
  // The store's files are ent_module.json one folder down, files named with digits directly in a
  // mount_ent folder, named snapshots in a tools folder, and ".tmp-" temporaries of these. The
  // other list varies one part of those shapes at a time: depth, name, extension or suffix.
  const std::vector<std::string> own = {"p/ent_module.json", "p/ent_module.json.tmp-Ab12Cd", "p/mount_ent/101.json",
                                        "q/tools/srv.json", "q/tools/srv.json.tmp-xYz789"};
  const std::vector<std::string> others = {"notes.txt", "ent_module.json", "p/thesis.docx", "p/mount_ent/x.txt",
                                           "p/mount_ent/deeper/1.json", "p/other/1.json", "q/tools/.json",
                                           "q/ent_module.json.bak", "a/b/c/ent_module.json"};
  for (const auto& f : own) file(f, "{}");
  for (const auto& f : others) file(f, "{}");
  const std::string outside = scratch_.path() + "/outside";
  fs::create_directories(outside);
  testsupport::writeAll(outside + "/1.json", "{}");
  testsupport::writeAll(outside + "/ent_module.json", "{}");
  fs::create_directory_symlink(outside, root_ + "/linked");
  // q/mount_ent is a link to a folder that holds a digit-named file, so following it would wrongly
  // remove outside/1.json.
  fs::create_directory_symlink(outside, root_ + "/q/mount_ent");
  fs::create_symlink(outside + "/1.json", root_ + "/p/mount_ent/2.json");

  // Exactly the five own files are removed. The two links and the files they point to are left in
  // place.
  EXPECT_EQ(*cache::cleanCacheFiles(root_, false), static_cast<std::int64_t>(own.size()));
  for (const auto& f : own) EXPECT_FALSE(fs::exists(root_ + "/" + f)) << f;
  for (const auto& f : others) EXPECT_TRUE(fs::exists(root_ + "/" + f)) << f;
  EXPECT_TRUE(fs::exists(outside + "/1.json"));
  EXPECT_TRUE(fs::exists(outside + "/ent_module.json"));
  EXPECT_TRUE(fs::is_symlink(root_ + "/p/mount_ent/2.json"));
  EXPECT_TRUE(fs::is_symlink(root_ + "/q/mount_ent"));
}

// A folder swapped for a link to elsewhere after the walk went into it: the walk goes on in the folder
// it opened, and nothing where the link points is touched.
TEST_F(CacheTest, FolderSwappedForALinkMidWalkLeadsNowhereElse) {
  for (int i = 0; i < 50; ++i) file("p/mount_ent/" + std::to_string(i) + ".json", "{}");
  const std::string outside = scratch_.path() + "/outside";
  fs::create_directories(outside);
  for (int i = 0; i < 50; ++i) testsupport::writeAll(outside + "/" + std::to_string(i) + ".json", "{}");
  bool swapped = false;
  // The hook receives the path parts of the folder being walked. Once the walk is inside
  // p/mount_ent, the folder is moved aside and a link to outside takes its place.
  auto removed = cache::cleanCacheFiles(root_, false, [&](const std::vector<std::string>& dirs, const std::string&) {
    if (swapped || dirs != std::vector<std::string>{"p", "mount_ent"}) return;
    fs::rename(root_ + "/p/mount_ent", root_ + "/p/moved");
    fs::create_directory_symlink(outside, root_ + "/p/mount_ent");
    swapped = true;
  });
  ASSERT_TRUE(removed) << errorText(removed.error());
  ASSERT_TRUE(swapped);
  // All 50 files go from the moved folder the walk had already opened. The 50 outside files
  // remain.
  EXPECT_EQ(*removed, 50);
  EXPECT_TRUE(fs::is_empty(root_ + "/p/moved"));
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 50);
}

// Another clean (or anyone) removing files while this one walks: they count as removed, nothing fails.
TEST_F(CacheTest, FilesThatVanishMidWalkCountAsRemoved) {
  for (int i = 0; i < 20; ++i) file("p/mount_ent/" + std::to_string(i) + ".json", "{}");
  bool taken = false;
  auto removed = cache::cleanCacheFiles(root_, false, [&](const std::vector<std::string>& dirs, const std::string&) {
    // Two path parts means the walk is inside p/mount_ent. Every file there is deleted before the
    // walk reaches it.
    if (taken || dirs.size() != 2) return;
    for (int i = 0; i < 20; ++i) fs::remove(root_ + "/p/mount_ent/" + std::to_string(i) + ".json");
    taken = true;
  });
  ASSERT_TRUE(removed) << errorText(removed.error());
  // Files already gone when the walk tries to remove them still count, so the total is 20 and
  // there is no error.
  EXPECT_EQ(*removed, 20);
}

TEST_F(CacheTest, StaleCleaningRemovesOnlyFilesOlderThanADay) {
  file("p/ent_module.json", "n", 23h);
  file("p/mount_ent/1.json", "o", 25h);
  // Only the 25-hour-old file passes the one-day limit. Its emptied folder is kept.
  EXPECT_EQ(*cache::cleanCacheFiles(root_, true), 1);
  EXPECT_TRUE(fs::exists(root_ + "/p/ent_module.json"));
  EXPECT_FALSE(fs::exists(root_ + "/p/mount_ent/1.json"));
  EXPECT_TRUE(fs::is_directory(root_ + "/p/mount_ent"));
  // A full clean ignores age and removes the 23-hour-old file that remained.
  EXPECT_EQ(*cache::cleanCacheFiles(root_, false), 1);
  EXPECT_FALSE(fs::exists(root_ + "/p/ent_module.json"));
}

TEST_F(CacheTest, DoctorCountsFilesAndToolSnapshots) {
  file("x.json", "x");
  CheckResult r = doctor::checkCache();
  EXPECT_EQ(r.status, "pass");
  EXPECT_EQ(r.message, "1 个文件, 0 个工具缓存");
  toolSnapshot("fresh", 24h);
  r = doctor::checkCache();
  // Tool snapshots are files too, so each one raises both counts. A snapshot saved 24 hours ago
  // still counts as fresh.
  EXPECT_EQ(r.message, "2 个文件, 1 个工具缓存, 全部新鲜");
  toolSnapshot("stale", 8 * 24h);
  r = doctor::checkCache();
  EXPECT_EQ(r.status, "warn");
  // A snapshot saved eight days ago is stale, which turns the check to warn and adds the hint to
  // clean stale files.
  EXPECT_EQ(r.message, "3 个文件, 2 个工具缓存, 1 个已过期");
  EXPECT_EQ(r.hint, "运行 lvc cache clean --stale 清理过期缓存");
}

TEST_F(CacheTest, RootThatCannotBeWalkedFailsTheCheckAndTheCommands) {
  fs::create_directories(scratch_.path());
  // A file where the root folder should be makes the walk fail instead of looking empty.
  testsupport::writeAll(root_, "a file where the folder should be");
  const CheckResult r = doctor::checkCache();
  EXPECT_EQ(r.status, "fail");
  EXPECT_EQ(r.message.rfind("缓存目录不可读: ", 0), 0u) << r.message;
  EXPECT_EQ(r.hint, "运行 lvc cache clean 清理后重试");
  EXPECT_FALSE(cache::cleanCacheFiles(root_, false));
  // The failed clean leaves the file in place.
  EXPECT_TRUE(fs::exists(root_));
}

}  // namespace
}  // namespace lvc::app
