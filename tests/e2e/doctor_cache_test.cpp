/*
 * Runs the built program's doctor and cache commands in a sandbox and compares their exact output
 * lines and JSON documents. DoctorTest points the upgrade check at its own ReleaseServer and
 * publishes a newer tag before each test, so the version check warns unless a test makes the
 * release API fail. Faults armed on the shared emulator are cleared after each test. The cache
 * tests build file trees and hash-cache entries under the cache root, back-date files with
 * utimensat, and then check what status counts and what clean and clean --stale remove.
 */
#ifdef LVC_EMULATOR_BINARY
// doctor and cache run as the built program: login states, service reachability, the cache's files and
// the release API, each seen in the line form and the JSON form.
#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <filesystem>

#include "e2e/emulator_test.hpp"
#include "hashcache/hash_cache.hpp"
#include "support/refusing_port.hpp"
#include "support/release_server.hpp"

namespace lvc::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::ReleaseServer;

// Substring match, so a test can assert on a fragment of output whose surrounding values, such as
// latency or paths, vary between runs.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class DoctorTest : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    // A zero port means the release server did not bind, and every version check below would then
    // test the wrong thing.
    ASSERT_NE(releases_.port(), 0);
    sb_.env["LVC_UPGRADE_URL"] = releases_.base();
    // Publishing v99.0.0 as the latest release makes the running build older, so the version check
    // warns by default; the "2 pass, 2 warn" summaries depend on this.
    releases_.publish({{.tag = "v99.0.0"}});
  }
  // Faults live on the emulator shared across tests, so clearing them here keeps one test's delays
  // or error statuses out of the next.
  void TearDown() override { emulator_->clearFaults(); }

  // The checks of a --json run by name, with the run's summary.
  json doctorJSON(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"doctor", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = sb_.run(args);
    // doctor --json exits 0 even when checks fail (see the logged-out test), so a non-zero code
    // here means the run itself broke.
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    json doc = parse(r.out);
    json byName = json::object();
    // Keys each check by its "name"; if two checks shared a name, the later one would replace the
    // earlier.
    for (const auto& c : doc["checks"]) byName[c["name"].get<std::string>()] = c;
    // The summary is stored beside the checks under the key "summary", so a check with that name
    // would be overwritten.
    byName["summary"] = doc["summary"];
    return byName;
  }

  ReleaseServer releases_;
};

// Logged in, the auth and network checks pass, while the empty cache and the newer published
// release each warn, giving 2 passed, 2 warnings, 0 failed.
TEST_F(DoctorTest, LoggedInWithANewerReleaseWarnsButSucceeds) {
  ASSERT_EQ(login().exitCode, 0);
  auto r = sb_.run({"doctor"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "检查登录状态...       ✅ 已登录\n                      凭据存储: encrypted file vault (" +
                             sb_.configDir() + "/keychain)\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "检查网络连通性...     ✅ " + emulator_->baseURL() + " 可达 (延迟 ")) << r.out;
  EXPECT_TRUE(has(r.out, "检查缓存状态...       ⚠️ 缓存为空 (首次使用)\n                      运行任意")) << r.out;
  EXPECT_TRUE(has(r.out, "最新 v99.0.0)\n                      运行 lvc upgrade 升级到最新版本\n")) << r.out;
  EXPECT_TRUE(has(r.out, "\n诊断完成: 2 项通过, 2 项警告, 0 项失败\n")) << r.out;
  // The network check sends exactly one request to the service root.
  EXPECT_EQ(requestsTo("/").size(), 1u);

  json checks = doctorJSON();
  EXPECT_EQ(checks["summary"], json({{"fail", 0}, {"pass", 2}, {"warn", 2}}));
  EXPECT_EQ(checks["auth"]["status"], "pass");
  EXPECT_TRUE(has(checks["auth"]["detail"]["store"], "encrypted file vault (" + sb_.configDir() + "/keychain)"));
  EXPECT_EQ(checks["version"]["status"], "warn");
}

TEST_F(DoctorTest, ExpiredAccessTokenWithARefreshTokenWarns) {
  // The login is made while the emulator hands out access tokens that last 240 s, and the lifetime
  // is restored right after, so only the stored login is short-lived; the test expects a warning
  // with a refresh hint rather than a failure.
  emulator_->changeTokens({{"access_expires_in", 240}});
  auto logged = login();
  emulator_->changeTokens({{"access_expires_in", 7200}});
  ASSERT_EQ(logged.exitCode, 0) << logged.err;
  json checks = doctorJSON();
  EXPECT_EQ(checks["auth"]["status"], "warn");
  EXPECT_EQ(checks["auth"]["hint"], "运行 lvc auth refresh 刷新登录状态");
}

// Three checks fail: no login, a service host on a refusing port, and a release API answering 502.
// The cache and performance-report checks warn, giving 0 passed, 2 warnings, 3 failed.
TEST_F(DoctorTest, LoggedOutRefusedAndNoReleaseApiFailWithExitFiveInLinesOnly) {
  testsupport::RefusingPort refusing;
  sb_.env["VELORA_API_HOST"] = refusing.url();
  releases_.answer(std::string(ReleaseServer::kRepo) + "/releases/latest", {502, "bad gateway"});
  auto r = sb_.run({"doctor", "--perf"});
  // Exit code 5 applies to the line form only; the --json run of the same state below exits 0.
  EXPECT_EQ(r.exitCode, 5) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "❌ 未登录\n                      运行 lvc auth login 进行登录\n")) << r.out;
  EXPECT_TRUE(has(r.out, "❌ " + refusing.url() + " 不可达: ")) << r.out;
  EXPECT_TRUE(has(r.out, "❌ 无法获取最新版本: 获取最新版本失败: GitHub API 返回 HTTP 502: bad gateway\n")) << r.out;
  EXPECT_TRUE(has(r.out, "检查性能报告...       ⚠️ 未找到性能报告\n")) << r.out;
  EXPECT_TRUE(has(r.out, "诊断完成: 0 项通过, 2 项警告, 3 项失败")) << r.out;
  EXPECT_TRUE(has(r.out, "诊断发现 3 项失败")) << r.out;

  auto machine = sb_.run({"doctor", "--json", "--perf"});
  EXPECT_EQ(machine.exitCode, 0) << machine.out;
  json doc = parse(machine.out);
  EXPECT_EQ(doc["summary"], json({{"fail", 3}, {"pass", 0}, {"warn", 2}}));
  // With no report found, the JSON document has no perf_report key at all.
  EXPECT_FALSE(doc.contains("perf_report"));
  EXPECT_EQ(doc["kind"], "doctor");
}

TEST_F(DoctorTest, SlowServiceFailsAtTheDoctorsOwnTimeout) {
  // The service root answers after 4 s, while --timeout 1 allows one second, so the doctor's own
  // limit ends the check.
  emulator_->addFault({{"path", "/"}, {"kind", "delay"}, {"delay_ms", 4000}});
  json checks = doctorJSON({"--timeout", "1"});
  EXPECT_EQ(checks["network"]["status"], "fail");
  EXPECT_TRUE(has(checks["network"]["message"], "不可达: ")) << checks["network"];
  EXPECT_TRUE(has(checks["network"]["message"], "timed out")) << checks["network"];
}

TEST_F(DoctorTest, ServiceErrorStatusStillCountsAsReachable) {
  emulator_->addFault({{"path", "/"}, {"kind", "status"}, {"status", 500}});
  // A 500 answer is still an answer, so the network check passes and reports the status code in
  // its message.
  json checks = doctorJSON({"--timeout", "0"});
  EXPECT_EQ(checks["network"]["status"], "pass");
  EXPECT_TRUE(has(checks["network"]["message"], "状态码 500)")) << checks["network"];
}

TEST_F(DoctorTest, FilledCacheAndPerformanceReportAreReported) {
  fs::create_directories(sb_.home() + "/.lvc/cache/p");
  writeFile(sb_.home() + "/.lvc/cache/p/a.json", "{}");
  // Running version with LVC_PERF_REPORT=auto leaves a performance report behind. The variable is
  // erased before the doctor runs, so the report found is the one version wrote.
  sb_.env["LVC_PERF_REPORT"] = "auto";
  ASSERT_EQ(sb_.run({"version"}).exitCode, 0);
  sb_.env.erase("LVC_PERF_REPORT");
  auto r = sb_.run({"doctor", "--perf"});
  // One .json file under a partition counts as one file and zero tool caches.
  EXPECT_TRUE(has(r.out, "检查缓存状态...       ✅ 1 个文件, 0 个工具缓存\n")) << r.out;
  EXPECT_TRUE(has(r.out, "✅ 报告可用 (")) << r.out;
  EXPECT_TRUE(has(r.out, "\n最近一次性能报告 (")) << r.out;
  EXPECT_TRUE(has(r.out, "  总耗时                      ")) << r.out;
  json doc = parse(sb_.run({"doctor", "--json", "--perf"}).out);
  EXPECT_EQ(doc["perf_report"]["kind"], "perf_report");
}

// Sets both access and modification time to now minus age, in whole seconds. AT_SYMLINK_NOFOLLOW
// changes a link's own times and leaves its target untouched. The ASSERT returns only from this
// helper, not from the calling test.
void setAge(const std::string& path, std::chrono::hours age) {
  const auto when = std::chrono::system_clock::now() - age;
  const timespec t{std::chrono::system_clock::to_time_t(when), 0};
  const timespec times[2] = {t, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(CacheCommands, StatusCountsAndCleanRemovesSnapshotsButKeepsFoldersOtherFilesAndLinkTargets) {
  Sandbox sb;
  const std::string root = sb.home() + "/.lvc/cache";
  // A value made only of spaces falls back to the default root under ~/.lvc/cache, which the
  // expected output names.
  sb.env["LVC_CACHE_DIR"] = "   ";  // blank: the default root
  auto empty = sb.run({"cache", "status"});
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_EQ(empty.out, "缓存目录: " + root + "\n文件数:   0   大小: 0 字节\n哈希缓存: 0 条   大小: 0 字节\n");
  EXPECT_EQ(sb.run({"cache", "clean"}).out, "[OK] 缓存清理完成：已删除 0 个文件\n");

  // Layout: 7.json has 5 bytes and is 25 h old, ent_module.json has 3 bytes and is 23 h old,
  // notes.txt has 4 bytes, and 8.json is a 48 h old symlink to a file outside the cache.
  fs::create_directories(root + "/p/mount_ent");
  writeFile(root + "/p/mount_ent/7.json", "12345");
  writeFile(root + "/p/ent_module.json", "123");
  writeFile(root + "/p/notes.txt", "mine");
  writeFile(sb.home() + "/precious", "keep me");
  fs::create_symlink(sb.home() + "/precious", root + "/p/mount_ent/8.json");
  setAge(root + "/p/mount_ent/7.json", std::chrono::hours(25));
  setAge(root + "/p/ent_module.json", std::chrono::hours(23));
  setAge(root + "/p/mount_ent/8.json", std::chrono::hours(48));

  auto status = sb.run({"cache", "status", "--json", "--format", "table"});
  // Three files of 5+3+4 = 12 bytes are counted; the symlink counts neither as a file nor in the
  // size.
  EXPECT_EQ(nlohmann::json::parse(status.out),
            nlohmann::json({{"bytes", 12},
                            {"cache_root", root},
                            {"files", 3},
                            {"hash_cache_bytes", 0},
                            {"hash_cache_entries", 0},
                            {"kind", "cache_status"}}));

  // Only the 25 h snapshot goes, while the 23 h one stays, so the stale cut lies between those
  // ages. The 48 h symlink also survives.
  EXPECT_EQ(sb.run({"cache", "clean", "--stale"}).out, "[OK] 缓存清理完成：已删除 1 个文件\n");
  EXPECT_TRUE(exists(root + "/p/ent_module.json"));
  EXPECT_FALSE(exists(root + "/p/mount_ent/7.json"));

  // A plain clean removes the remaining .json snapshot (count 1) but keeps the folder, the
  // non-.json file, the symlink and the link's target.
  EXPECT_EQ(sb.run({"cache", "clean"}).out, "[OK] 缓存清理完成：已删除 1 个文件\n");
  EXPECT_TRUE(fs::is_directory(root + "/p/mount_ent"));
  EXPECT_FALSE(exists(root + "/p/ent_module.json"));
  EXPECT_EQ(readFile(root + "/p/notes.txt"), "mine");
  EXPECT_TRUE(fs::is_symlink(root + "/p/mount_ent/8.json"));
  EXPECT_EQ(readFile(sb.home() + "/precious"), "keep me");
}

// The hash cache as the commands see it: counted in both forms, pruned of the entries of changed and
// removed files by --stale, removed whole by a plain clean (its files counted with the others).
TEST(CacheCommands, StatusCountsTheHashCacheAndCleanRemovesIt) {
  Sandbox sb;
  const std::string root = sb.home() + "/cache";
  sb.env["LVC_CACHE_DIR"] = root;
  {
    io::StringWriter notices;
    // The cache is given a clock one hour ahead of the real one. The braces destroy it before the
    // program opens the same database.
    hashcache::HashCache cache(root, notices, [] { return std::chrono::system_clock::now() + std::chrono::hours(1); });
    // Fingerprinting three files through the cache stores three entries; no notices means none of
    // the writes reported a problem.
    for (const std::string name : {"kept", "changed", "removed"}) {
      writeFile(sb.home() + "/" + name, name);
      ASSERT_TRUE(hashcache::fingerprintWithCache(cache, sb.home() + "/" + name).has_value());
    }
    ASSERT_EQ(notices.str(), "");
  }
  // Changing the content and size of one file and deleting another leaves two of the three entries
  // stale.
  writeFile(sb.home() + "/changed", "changed, and longer");
  fs::remove(sb.home() + "/removed");
  // The database size is read after the cache object has closed, so it matches what the program
  // will see.
  const auto databaseBytes = static_cast<std::int64_t>(fs::file_size(root + "/hash_cache.sqlite"));

  json status = json::parse(sb.run({"cache", "status", "--json"}).out);
  EXPECT_EQ(status["hash_cache_entries"], 3);
  EXPECT_EQ(status["hash_cache_bytes"], databaseBytes);
  // The line form counts two files whose combined size equals the database size, and three hash
  // entries.
  EXPECT_EQ(sb.run({"cache", "status"}).out, fmt::format("缓存目录: {}\n文件数:   2   大小: {} 字节\n哈希缓存: 3 条   大小: {} 字节\n",
                                                         root, databaseBytes, databaseBytes));

  // --stale deletes no files but prunes the two stale entries, leaving only the entry for the
  // unchanged file.
  EXPECT_EQ(sb.run({"cache", "clean", "--stale"}).out, "[OK] 缓存清理完成：已删除 0 个文件\n");
  EXPECT_EQ(json::parse(sb.run({"cache", "status", "--json"}).out)["hash_cache_entries"], 1);

  // A plain clean deletes the database as one counted file, after which both hash-cache figures
  // are zero.
  EXPECT_EQ(sb.run({"cache", "clean"}).out, "[OK] 缓存清理完成：已删除 1 个文件\n");
  status = json::parse(sb.run({"cache", "status", "--json"}).out);
  EXPECT_EQ(status["hash_cache_entries"], 0);
  EXPECT_EQ(status["hash_cache_bytes"], 0);
  EXPECT_FALSE(exists(root + "/hash_cache.sqlite"));
}

// Two cleans of one large cache at once: neither fails on the files the other removed, and between them
// every snapshot goes.
TEST(CacheCommands, TwoCleansAtOnceBothSucceed) {
  Sandbox sb;
  const std::string root = sb.home() + "/cache";
  sb.env["LVC_CACHE_DIR"] = root;
  // 6000 snapshots are split into three partitions of 2000 each.
  constexpr int kFiles = 6000;
  for (const std::string partition : {"a", "b", "c"}) {
    fs::create_directories(root + "/" + partition + "/mount_ent");
    for (int i = 0; i < kFiles / 3; ++i) writeFile(root + "/" + partition + "/mount_ent/" + std::to_string(i) + ".json", "{}");
  }
  // Both cleans are started before either is waited for, so they run over the same tree at once.
  Running first = sb.start({"cache", "clean"});
  Running second = sb.start({"cache", "clean"});
  const RunResult one = first.finish(std::chrono::seconds(60));
  const RunResult two = second.finish(std::chrono::seconds(60));
  ASSERT_EQ(one.exitCode, 0) << one.err;
  ASSERT_EQ(two.exitCode, 0) << two.err;
  // Between them, the two runs leave no counted file behind.
  EXPECT_EQ(nlohmann::json::parse(sb.run({"cache", "status", "--json"}).out)["files"], 0);
}

}  // namespace
}  // namespace lvc::e2e
#endif
