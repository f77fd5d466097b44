/*
 * End-to-end tests of the upgrade command against a local fake release server. Each test publishes
 * releases whose archives hold a small sh script, runs a copy of the built program with
 * LVC_UPGRADE_URL pointing at that server, and checks the printed steps, the copy's bytes, the
 * backup sets under .lvc/data/backups and the download cache. SetUp copies the binary afresh and
 * keeps its bytes, so copyUnchanged tells whether a refused or cancelled upgrade left the copy
 * alone. The released script prints a fixed version, so running the copy afterwards shows whether
 * it was replaced. Answers to prompts come from --yes, a shell pipe or a FIFO.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/harness.hpp"
#include "support/archive_builder.hpp"
#include "support/release_server.hpp"
#include "upgrade/release_client.hpp"

namespace lvc::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::ArchiveItem;
using testsupport::FakeAsset;
using testsupport::FakeRelease;

// What the released program says when tried; sh stops at "exit", so padding after it only adds bytes.
std::string newProgram(std::size_t padding = 0) {
  // Lines are appended whole until the script reaches at least padding bytes; the kill test pads
  // to 8 MiB so downloading and replacing take long enough to interrupt.
  std::string script = "#!/bin/sh\necho 'lvc version v9.9.9'\nexit 0\n";
  while (script.size() < padding) script += "# padding padding padding padding padding padding padding\n";
  return script;
}

// Built from the same platform helpers the program uses, so the name matches the asset it looks
// for on this machine.
std::string assetName() { return "lvc-" + upgrade::platformOS() + "-" + upgrade::platformArch() + ".tar.gz"; }

std::string archiveWith(const std::string& program) {
  // The program sits under the lvc-release directory inside the archive.
  return testsupport::buildArchive({{"lvc-release/lvc", program}});
}

// A release whose archive holds the given bytes, vouched for by its digest.
FakeRelease release(const std::string& tag, const std::string& archive) {
  // The notes line after the short hash is what --check shows as the changelog entry, for example
  // "fix crash in v1.0.11".
  return {tag, {{assetName(), archive}}, "## Changes\n- abc1234 fix crash in " + tag + "\n"};
}

// Runs COPIES of the built program, each in a scratch directory of its own: the program under test is
// never replaced.
class UpgradeTest : public ::testing::Test {
 protected:
  // A port of 0 means the fake release server did not start.
  void SetUp() override {
    ASSERT_NE(server_.port(), 0);
    sb_.env["LVC_UPGRADE_URL"] = server_.base();
    sb_.env["NO_COLOR"] = "1";
    fs::create_directories(binDir_);
    // Each test starts from a fresh copy; original_ is read afterwards so copyUnchanged compares
    // against this test's starting bytes.
    fs::copy_file(LVC_BINARY, copy_, fs::copy_options::overwrite_existing);
    original_ = readFile(copy_);
  }
  RunResult upgrade(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"upgrade"};
    all.insert(all.end(), args.begin(), args.end());
    // The second argument runs the copy instead of the built program, so an upgrade replaces only
    // the copy.
    return sb_.run(all, copy_);
  }
  // The copy run with answer on its standard input.
  RunResult upgradeAnswering(const std::string& answer) const {
    // bash runs with $0 set to the copy; printf expands the escapes inside answer, which is why
    // callers pass "\\n" for a newline.
    return sb_.run({"-c", "printf '" + answer + "' | \"$0\" upgrade", copy_}, "/bin/bash");
  }
  bool copyUnchanged() const { return readFile(copy_) == original_; }
  // Every entry directly under backups counts as one set; a missing directory gives an empty list.
  std::vector<fs::path> backupSets() const {
    std::vector<fs::path> sets;
    const fs::path dir = sb_.home() + "/.lvc/data/backups";
    if (fs::exists(dir)) {
      for (const auto& e : fs::directory_iterator(dir)) sets.push_back(e.path());
    }
    return sets;
  }
  bool targetRequested(const std::string& target) const {
    for (const auto& r : server_.requests()) {
      if (r.target == target) return true;
    }
    return false;
  }

  // sb_ is declared before binDir_ and copy_ because their initialisers call sb_.home().
  testsupport::ReleaseServer server_;
  Sandbox sb_;
  const std::string binDir_ = sb_.home() + "/bin";
  const std::string copy_ = binDir_ + "/lvc";
  std::string original_;
};

TEST_F(UpgradeTest, CheckAndListInBothForms) {
  std::vector<FakeRelease> releases;
  // Twelve releases, v1.0.11 down to v1.0.0; the archive is a placeholder because checking and
  // listing never download it.
  for (int i = 11; i >= 0; --i) releases.push_back(release("v1.0." + std::to_string(i), "x"));
  server_.publish(releases);

  auto check = upgrade({"--check"});
  ASSERT_EQ(check.exitCode, 0) << check.err;
  EXPECT_NE(check.out.find("检查更新..."), std::string::npos);
  EXPECT_NE(check.out.find("新版本可用:  v0.0.0-SNAPSHOT → v1.0.11"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("    • fix crash in v1.0.11"), std::string::npos) << check.out;
  // NO_COLOR is set in SetUp and there is no terminal, so no escape sequence may appear.
  EXPECT_EQ(check.out.find("\x1b["), std::string::npos);  // no colour without a terminal

  auto checkJSON = upgrade({"--check", "--format", "json"});
  ASSERT_EQ(checkJSON.exitCode, 0) << checkJSON.err;
  EXPECT_EQ(checkJSON.out.find("检查更新"), std::string::npos);
  const json c = json::parse(checkJSON.out);
  EXPECT_EQ(c["needs_upgrade"], true);
  EXPECT_EQ(c["latest_version"], "v1.0.11");
  EXPECT_EQ(c["changelog"], json({"fix crash in v1.0.11"}));

  // The ten shown are v1.0.11 down to v1.0.2; "v1.0.1 " has a trailing space so it does not match
  // v1.0.10 or v1.0.11.
  auto list = upgrade({"--list", "--rollback"});  // --list wins
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("显示最近 10 个版本（共 12 个），使用 --list --all 查看全部"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("v1.0.2"), std::string::npos);
  EXPECT_EQ(list.out.find("v1.0.1 "), std::string::npos);
  EXPECT_EQ(list.out.find("回滚"), std::string::npos);

  const json shown = json::parse(upgrade({"--list", "--format", "json"}).out);
  EXPECT_EQ(shown["shown"], 10);
  EXPECT_EQ(shown["total"], 12);
  EXPECT_EQ(shown["truncated"], true);
  EXPECT_EQ(shown["versions"].size(), 10u);
  const json all = json::parse(upgrade({"--list", "--all", "--format", "json"}).out);
  // With --all the truncation fields are left out rather than set to false.
  EXPECT_FALSE(all.contains("shown"));
  EXPECT_FALSE(all.contains("truncated"));
  EXPECT_EQ(all["versions"].size(), 12u);
}

TEST_F(UpgradeTest, InstallsANewerReleaseAfterBackingUp) {
  server_.publish({release("v9.9.9", archiveWith(newProgram()))});
  auto r = upgrade({"--yes"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* step : {"[1/5] 备份当前版本... ✓", "[3/5] 校验 ", "[4/5] 解压并验证... ✓", "[5/5] 替换并安装... ✓", "升级完成"}) {
    EXPECT_NE(r.out.find(step), std::string::npos) << step << "\n" << r.out;
  }
  EXPECT_NE(sb_.run({"version"}, copy_).out.find("v9.9.9"), std::string::npos);
  // The installed program must be executable, with mode 0755 whatever the archive held.
  EXPECT_EQ(fileMode(copy_) & 0777, 0755u);
  const auto sets = backupSets();
  ASSERT_EQ(sets.size(), 1u);
  // The backup set is named after the running version and holds the original bytes; the download
  // cache is emptied afterwards.
  EXPECT_EQ(sets[0].filename().string().rfind("v0.0.0-SNAPSHOT-", 0), 0u);
  EXPECT_EQ(readFile((sets[0] / "binary" / "lvc").string()), original_);
  EXPECT_TRUE(fs::is_empty(sb_.home() + "/.lvc/cache/downloads"));
}

TEST_F(UpgradeTest, RequestedVersionWithOrWithoutVFetchesTheSameTag) {
  server_.publish({release("v1.0.5", archiveWith(newProgram()))});
  for (const char* requested : {"v1.0.5", "1.0.5"}) {
    server_.clearRequests();
    // Standard input gives no answer, so the prompt cancels; both spellings must fetch the tag
    // endpoint for v1.0.5.
    auto r = upgrade({"--version", requested});  // nothing on standard input: cancelled
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("  指定版本: v1.0.5\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("已取消"), std::string::npos);
    EXPECT_TRUE(targetRequested(std::string(testsupport::ReleaseServer::kRepo) + "/releases/tags/v1.0.5"));
  }
  EXPECT_TRUE(copyUnchanged());
  EXPECT_TRUE(backupSets().empty());
}

TEST_F(UpgradeTest, ReleaseNotNewerNeedsForce) {
  // v0.0.0 does not count as newer than v0.0.0-SNAPSHOT; with --force it installs anyway, and the
  // script it installs reports v9.9.9 whatever the tag.
  server_.publish({release("v0.0.0", archiveWith(newProgram()))});
  auto r = upgrade({"--version", "v0.0.0", "--yes"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("已是最新版本 v0.0.0-SNAPSHOT"), std::string::npos) << r.out;
  EXPECT_TRUE(copyUnchanged());
  auto forced = upgrade({"--version", "v0.0.0", "--yes", "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.out << forced.err;
  EXPECT_NE(sb_.run({"version"}, copy_).out.find("v9.9.9"), std::string::npos);
}

TEST_F(UpgradeTest, OnlyYGoesOnAtThePrompt) {
  server_.publish({release("v9.9.9", archiveWith(newProgram()))});
  // "yes", an empty line and "Y " with a trailing space all cancel and leave the copy as it was.
  for (const char* answer : {"yes\\n", "\\n", "Y \\n"}) {
    auto r = upgradeAnswering(answer);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("是否升级? [y/N] 已取消"), std::string::npos) << answer << r.out;
    EXPECT_TRUE(copyUnchanged());
  }
  auto yes = upgradeAnswering("y\\n");
  EXPECT_EQ(yes.exitCode, 0) << yes.out << yes.err;
  EXPECT_NE(sb_.run({"version"}, copy_).out.find("v9.9.9"), std::string::npos);
}

TEST_F(UpgradeTest, RollbackRestoresTheNewestBackup) {
  // older also gets the earlier modification time, so by name and by time alike v1.0.4 is the
  // newest set.
  const fs::path older = sb_.home() + "/.lvc/data/backups/v1.0.3-20250101-000000";
  const fs::path newer = sb_.home() + "/.lvc/data/backups/v1.0.4-20250102-030405";
  for (const auto& set : {older, newer}) {
    fs::create_directories(set / "binary");
    writeFile((set / "binary" / "lvc").string(), "#!/bin/sh\necho restored " + set.filename().string() + "\n");
  }
  fs::last_write_time(older, fs::file_time_type::clock::now() - std::chrono::hours(48));
  // An "n" piped into the prompt cancels the rollback.
  auto cancelled = sb_.run({"-c", "echo n | \"$0\" upgrade --rollback", copy_}, "/bin/bash");
  EXPECT_NE(cancelled.out.find("是否回滚到 v1.0.4? [y/N] 已取消"), std::string::npos) << cancelled.out;
  EXPECT_TRUE(copyUnchanged());

  auto r = upgrade({"--rollback", "--yes"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("已回滚  v0.0.0-SNAPSHOT → v1.0.4"), std::string::npos) << r.out;
  // Run with no arguments, the restored script prints which set it came from; the set itself is
  // kept after restoring.
  EXPECT_EQ(sb_.run({}, copy_).out, "restored v1.0.4-20250102-030405\n");
  EXPECT_TRUE(fs::exists(newer));
}

// Every way an upgrade can be refused leaves the program byte for byte as it was.
TEST_F(UpgradeTest, RefusedUpgradesChangeNothing) {
  const std::string good = archiveWith(newProgram());
  // Cases: an all-zero digest, a checksum file with a wrong hash, no checksum at all, an archive
  // entry reaching outside the extraction directory, and a program whose trial run exits 3.
  struct Case {
    const char* what;
    FakeRelease release;
    const char* error;
  } cases[] = {
      {"wrong digest", {"v9.9.9", {{assetName(), good, "sha256:" + std::string(64, '0')}}}, "SHA256 校验失败"},
      {"wrong checksum file",
       {"v9.9.9", {{assetName(), good, ""}, {"checksums.txt", std::string(64, 'a') + "  " + assetName() + "\n"}}},
       "SHA256 校验失败"},
      {"no checksum", {"v9.9.9", {{assetName(), good, ""}}}, "没有可用的 SHA256 校验和"},
      {"escaping entry",
       {"v9.9.9", {{assetName(), testsupport::buildArchive({{"../lvc", newProgram()}, {"lvc", newProgram()}})}}},
       "解压失败"},
      {"failing trial", {"v9.9.9", {{assetName(), archiveWith("#!/bin/sh\nexit 3\n")}}}, "验证失败"},
  };
  // The same copy serves every case, so each case also shows the earlier refusals changed nothing.
  for (auto& c : cases) {
    server_.publish({c.release});
    auto r = upgrade({"--yes"});
    EXPECT_NE(r.exitCode, 0) << c.what;
    EXPECT_NE((r.out + r.err).find(c.error), std::string::npos) << c.what << "\n" << r.out << r.err;
    EXPECT_TRUE(copyUnchanged()) << c.what;
    // The escaping entry must not have been written one directory above, into the sandbox home.
    EXPECT_FALSE(fs::exists(sb_.home() + "/lvc")) << c.what;
    EXPECT_TRUE(fs::is_empty(sb_.home() + "/.lvc/cache/downloads")) << c.what;
  }
}

TEST_F(UpgradeTest, UnloadableArchiveLibraryFailsClearlyAndChangesNothing) {
  server_.publish({release("v9.9.9", archiveWith(newProgram()))});
  // breakLibrary makes the named library fail to load for runs in this sandbox.
  sb_.breakLibrary("libarchive.so.13");
  auto r = upgrade({"--yes"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE((r.out + r.err).find("解压失败: 无法加载 libarchive.so.13 (请安装 libarchive13)"), std::string::npos)
      << r.out << r.err;
  EXPECT_TRUE(copyUnchanged());
}

TEST_F(UpgradeTest, HangingTrialRunIsStoppedAndChangesNothing) {
  // The trial run would sleep for 60 s; the upgrade must end it and report that the binary cannot
  // run.
  server_.publish({release("v9.9.9", archiveWith("#!/bin/sh\nsleep 60\n"))});
  auto r = upgrade({"--yes"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.out.find("验证失败: 二进制无法执行"), std::string::npos) << r.out << r.err;
  EXPECT_TRUE(copyUnchanged());
}

TEST_F(UpgradeTest, ReadOnlyProgramDirectoryChangesNothing) {
  server_.publish({release("v9.9.9", archiveWith(newProgram()))});
  // root ignores directory modes, so it runs the copy as an unprivileged user.
  std::string runAs;
  // Under root the home tree goes to the unprivileged ids while the copy and its directory stay
  // root's, so with mode 0555 the directory cannot be written.
  if (::geteuid() == 0) {
    runAs = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    for (const auto& p : fs::recursive_directory_iterator(sb_.home())) ::chown(p.path().c_str(), 65534, 65534);
    ::chown(sb_.home().c_str(), 65534, 65534);
    ::chown(copy_.c_str(), 0, 0);
    ::chown(binDir_.c_str(), 0, 0);
    ::chmod(sb_.home().c_str(), 0755);
  }
  ::chmod(binDir_.c_str(), 0555);
  // The mode is restored straight after the run, before any check can fail, so the directory can
  // still be cleaned up.
  auto r = sb_.run({"-c", runAs + "\"$0\" upgrade --yes", copy_}, "/bin/bash");
  ::chmod(binDir_.c_str(), 0755);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.out.find("替换二进制失败: 程序目录不可写"), std::string::npos) << r.out << r.err;
  EXPECT_TRUE(copyUnchanged());
  // The temporary file beside the program must not be left behind.
  EXPECT_FALSE(fs::exists(copy_ + ".upgrade-tmp"));
}

// GitHub's token is for GitHub's own API over HTTPS: the server LVC_UPGRADE_URL names never sees it.
TEST_F(UpgradeTest, TokenNeverReachesTheServerTheEnvironmentNames) {
  server_.publish({release("v9.9.9", archiveWith(newProgram()))});
  // GITHUB_TOKEN is set for --check, GH_TOKEN for --list and the install; at least four requests
  // reach the server and none may carry an authorization header.
  sb_.env["GITHUB_TOKEN"] = "gh-secret-1";
  EXPECT_EQ(upgrade({"--check"}).exitCode, 0);
  sb_.env["GITHUB_TOKEN"] = std::nullopt;
  sb_.env["GH_TOKEN"] = "gh-secret-2";
  EXPECT_EQ(upgrade({"--list"}).exitCode, 0);
  auto r = upgrade({"--yes"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_GE(server_.requests().size(), 4u);
  for (const auto& seen : server_.requests()) EXPECT_EQ(seen.headers.count("authorization"), 0u) << seen.target;
}

TEST_F(UpgradeTest, AssetThatNeverEndsStopsPastItsAnnouncedSize) {
  const std::string archive = archiveWith(newProgram());
  server_.publish({release("v9.9.9", archive)});
  // The asset is served past its announced size; the download must stop and name the archive's
  // real byte count in its message.
  server_.endless("/download/v9.9.9/" + assetName());
  auto r = upgrade({"--yes"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE((r.out + r.err).find("下载二进制失败: 下载失败: 内容超过 " + std::to_string(archive.size()) + " 字节"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_TRUE(copyUnchanged());
  EXPECT_TRUE(fs::is_empty(sb_.home() + "/.lvc/cache/downloads"));
}

// Whatever an archive holds, only the program is unpacked, and an archive that expands beyond any
// release (here some 300 MiB from a few hundred KiB) is refused.
TEST_F(UpgradeTest, ArchiveThatExpandsWithoutBoundIsRefused) {
  // 300 repeats of 1 MiB of zeros compress to under 2 MiB but expand past the 256 MiB limit.
  const std::string bomb = testsupport::buildArchive(
      {{.name = "lvc-release/lvc", .content = newProgram()},
       {.name = "lvc-release/padding", .content = std::string(std::size_t{1} << 20, '\0'), .repeat = 300}});
  ASSERT_LT(bomb.size(), std::size_t{2} << 20);
  server_.publish({release("v9.9.9", bomb)});
  auto r = upgrade({"--yes"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE((r.out + r.err).find("解压失败: 压缩包解压后超过 256 MiB，拒绝解压"), std::string::npos) << r.out << r.err;
  EXPECT_TRUE(copyUnchanged());
  EXPECT_TRUE(fs::is_empty(sb_.home() + "/.lvc/cache/downloads"));
}

// A script that leaves standard input open and then signals the run: the first signal ends the
// question, as it ends any other step.
TEST_F(UpgradeTest, SignalEndsTheQuestion) {
  server_.publish({release("v9.9.9", archiveWith(newProgram()))});
  const std::string answers = sb_.home() + "/answers";
  // The shell opens the FIFO with <> for reading and writing, so opening does not block and a read
  // never sees end of file.
  ASSERT_EQ(::mkfifo(answers.c_str(), 0600), 0);
  for (int signal : {SIGTERM, SIGINT}) {
    // Opened for reading and writing, the pipe never ends and never answers.
    Running run = sb_.start({"-c", "exec \"$0\" upgrade <>\"$1\" 1>&2", copy_, answers}, "/bin/bash");
    // Standard output is sent to standard error by 1>&2, so the prompt is awaited there, for at
    // most 20 s.
    ASSERT_TRUE(pollUntil([&] { return run.errSoFar().find("是否升级? [y/N] ") != std::string::npos; }, 20s))
        << run.errSoFar();
    run.signal(signal);
    const RunResult r = run.finish(20s);
    // An exit code of -1 from finish means the run had not ended within the 20 s.
    EXPECT_NE(r.exitCode, -1) << "still waiting for an answer after signal " << signal;
    EXPECT_NE(r.exitCode, 0);
    // The signal must show as a cancelled context, not as a declined answer.
    EXPECT_NE(r.err.find("context canceled"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("已取消"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(copyUnchanged());
  EXPECT_TRUE(backupSets().empty());
}

// Every attempt backs up the program, so every attempt, failed ones too, keeps only the newest five sets.
TEST_F(UpgradeTest, BackupsAreTrimmedAfterAFailedAttempt) {
  // Six sets, v1.0.1 to v1.0.6, dated 9 down to 4 days ago. The attempt adds a seventh, and
  // trimming keeps five: this attempt's and v1.0.3 to v1.0.6, so v1.0.1 and v1.0.2 go.
  for (int day = 1; day <= 6; ++day) {
    const fs::path set = sb_.home() + "/.lvc/data/backups/v1.0." + std::to_string(day) + "-2025010" +
                         std::to_string(day) + "-000000";
    fs::create_directories(set / "binary");
    writeFile((set / "binary" / "lvc").string(), "old");
    fs::last_write_time(set, fs::file_time_type::clock::now() - std::chrono::hours(24 * (10 - day)));
  }
  server_.publish({release("v9.9.9", archiveWith("#!/bin/sh\nexit 3\n"))});
  auto r = upgrade({"--yes"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.out.find("验证失败"), std::string::npos) << r.out << r.err;
  auto sets = backupSets();
  std::sort(sets.begin(), sets.end());
  ASSERT_EQ(sets.size(), 5u);
  // "v0.0.0-SNAPSHOT-" sorts before every "v1.0." name, so this attempt's set comes first.
  EXPECT_TRUE(sets[0].filename().string().starts_with("v0.0.0-SNAPSHOT-")) << sets[0];  // this attempt's
  EXPECT_EQ(sets[1].filename(), "v1.0.3-20250103-000000");
  EXPECT_TRUE(copyUnchanged());
}

// SIGKILL at any moment leaves a program that runs: the old one or the new one, never a broken file.
TEST_F(UpgradeTest, KillDuringUpgradeAlwaysLeavesAWorkingProgram) {
  // The 8 MiB padding widens the window in which a kill lands mid-download or mid-replace.
  server_.publish({release("v9.9.9", archiveWith(newProgram(8 * 1024 * 1024)))});
  int oldSeen = 0, newSeen = 0;
  for (const char* delay : {"0", "0.02", "0.05", "0.1", "0.2", "0.3", "0.5", "0.8", "1.2", "2"}) {
    // Each delay starts from a fresh copy of the built program.
    fs::copy_file(LVC_BINARY, copy_, fs::copy_options::overwrite_existing);
    const std::string script =
        "\"$0\" upgrade --yes >/dev/null 2>&1 & pid=$!; sleep " + std::string(delay) +
        "; kill -9 $pid 2>/dev/null; wait $pid; \"$0\" version";
    auto r = sb_.run({"-c", script, copy_}, "/bin/bash");
    // The built program prints "Version:", the released script "lvc version v9.9.9"; anything else
    // means a broken file.
    const bool isOld = r.out.find("Version:") != std::string::npos;
    const bool isNew = r.out.find("lvc version v9.9.9") != std::string::npos;
    EXPECT_TRUE(isOld || isNew) << "after " << delay << " s: " << r.out << r.err;
    oldSeen += isOld;
    newSeen += isNew;
  }
  EXPECT_GT(oldSeen + newSeen, 0);
}

}  // namespace
}  // namespace lvc::e2e
