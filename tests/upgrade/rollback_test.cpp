/*
 * Tests cover program backups under a temporary home: naming a set by version and stamp, reading
 * the version and time back, copying the program with its mode and an info.json description,
 * listing sets newest first even without metadata, restoring, pruning old sets, making upgrade
 * folders private, and replacing the program by renaming a new file in. The fixture writes the old
 * program with mode 0750 so copies and restores can be told apart.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/test_support.hpp"
#include "upgrade/rollback.hpp"
#include "upgrade/self_replace.hpp"

namespace lvc::upgrade {
namespace {

namespace fs = std::filesystem;
using testsupport::readAll;
using testsupport::writeAll;

class RollbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    fs::create_directories(bin_);
    writeAll(program_, "old program");
    ::chmod(program_.c_str(), 0750);
  }
  // A set directory holding only binary/<name>, made at the given time.
  std::string bareSet(const std::string& name, const std::string& file, std::time_t when) {
    const fs::path set = fs::path(manager_.backupDir()) / name;
    fs::create_directories(set / "binary");
    writeAll(set / "binary" / file, "copy in " + name);
    const utimbuf times{when, when};
    ::utime(set.c_str(), &times);
    return set.string();
  }

  testsupport::TempDir home_{"lvc-rollback"};
  const std::string bin_ = home_.path() + "/bin";
  const std::string program_ = bin_ + "/lvc";
  RollbackManager manager_{home_.path()};
};

TEST(BackupNames, VersionIsTheTextBeforeTheDashThatStartsTheStamp) {
  const struct {
    const char* name;
    const char* version;
  } cases[] = {
      {"v1.2.3-20250301-142530", "1.2.3"},
      {"v1.2.3-rc1-20250301-142530", "1.2.3-rc1"},
      {"v0.0.0-SNAPSHOT-20250301-142530", "0.0.0-SNAPSHOT"},
      {"v1.2.3", "1.2.3"},
      {"v", "unknown"},
      {"backup-1", "unknown"},
  };
  // The version ends at the dash that starts the stamp, so suffixes like rc1 stay in it; a name
  // without the v prefix, or with nothing after it, gives unknown.
  for (const auto& c : cases) EXPECT_EQ(parseVersionFromBackupName(c.name), c.version) << c.name;
}

TEST(BackupNames, TimeRoundTripsThroughItsTextForm) {
  const auto now = std::chrono::system_clock::now();
  std::chrono::system_clock::time_point back;
  ASSERT_TRUE(parseBackupTime(formatBackupTime(now), back)) << formatBackupTime(now);
  // The text form keeps enough precision for an exact round trip of the current time, and a given
  // offset is honoured when parsing.
  EXPECT_EQ(back, now);
  ASSERT_TRUE(parseBackupTime("2025-03-01T14:25:30.5+08:00", back));
  EXPECT_EQ(back, std::chrono::system_clock::from_time_t(1740810330) + std::chrono::milliseconds(500));
  EXPECT_FALSE(parseBackupTime("yesterday", back));
}

TEST_F(RollbackTest, BackupCopiesTheProgramWithItsModeAndDescribesIt) {
  auto set = manager_.backup(program_, "1.2.0");
  ASSERT_TRUE(set) << errorText(set.error());
  EXPECT_EQ(fs::path(*set).filename().string().rfind("v1.2.0-", 0), 0u);
  // The set name is v, the version, a dash and a stamp as long as the sample one, so the stamp has
  // a fixed width.
  EXPECT_EQ(fs::path(*set).filename().string().size(), std::string("v1.2.0-20250301-142530").size());
  const std::string copy = *set + "/binary/lvc";
  EXPECT_EQ(readAll(copy), "old program");
  EXPECT_EQ(testsupport::modeOf(copy), 0750u);
  EXPECT_EQ(testsupport::modeOf(*set + "/info.json"), 0644u);
  const auto info = nlohmann::json::parse(readAll(*set + "/info.json"));
  EXPECT_EQ(info["binaryPath"], copy);
  EXPECT_EQ(info["version"], "1.2.0");
  // The recorded size is the program's byte count, eleven for its content.
  EXPECT_EQ(info["size"], 11);

  auto listed = manager_.listBackups();
  ASSERT_TRUE(listed && listed->size() == 1);
  EXPECT_EQ(listed->front().path, *set);
  EXPECT_EQ(listed->front().binaryPath, copy);
}

TEST_F(RollbackTest, BackupOfAMissingProgramFails) {
  EXPECT_EQ(errorText(manager_.backup(bin_ + "/none", "1").error()).rfind("无法读取当前二进制信息: ", 0), 0u);
}

TEST_F(RollbackTest, SetsWithoutMetadataListByNameAndTimeNewestFirst) {
  // A missing backup folder lists as empty rather than failing.
  EXPECT_TRUE(manager_.listBackups()->empty());  // no backup directory at all
  bareSet("v1.0.4-20250102-030405", "lvc", 1000);
  bareSet("backup-1", "lvc", 3000);
  writeAll(fs::path(manager_.backupDir()) / "stray-file", "x");
  auto listed = manager_.listBackups();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  // The set named without a version is newest by time and so comes first; the stray file is not a
  // set, and bare sets carry no binary path.
  EXPECT_EQ((*listed)[0].version, "unknown");
  EXPECT_EQ((*listed)[1].version, "1.0.4");
  EXPECT_EQ((*listed)[1].createdAt, std::chrono::system_clock::from_time_t(1000));
  EXPECT_EQ((*listed)[1].binaryPath, "");
}

TEST_F(RollbackTest, RollbackRestoresABareSetAndLeavesNoSideFile) {
  bareSet("v1.0.4-20250102-030405", "lvc", 1000);
  const BackupInfo set = manager_.listBackups()->front();
  ASSERT_EQ(manager_.rollbackTo(set, program_), nullptr);
  EXPECT_EQ(readAll(program_), "copy in v1.0.4-20250102-030405");
  // The restored program gets mode 0755, not the 0750 it had before, and the temporary side file
  // is gone afterwards.
  EXPECT_EQ(testsupport::modeOf(program_), 0755u);
  EXPECT_FALSE(fs::exists(program_ + ".rollback-tmp"));
}

TEST_F(RollbackTest, OlderSetsHoldingOnlyLvcExeStillRestore) {
  bareSet("v1.0.3-20250102-030405", "lvc.exe", 1000);
  // A set whose binary folder holds only lvc.exe is still found and restored over the lvc path.
  ASSERT_EQ(manager_.rollbackTo(manager_.listBackups()->front(), program_), nullptr);
  EXPECT_EQ(readAll(program_), "copy in v1.0.3-20250102-030405");
}

TEST_F(RollbackTest, MissingBackupFileChangesNothing) {
  BackupInfo set;
  set.binaryPath = home_.path() + "/gone/lvc";
  EXPECT_EQ(errorText(manager_.rollbackTo(set, program_)), "备份文件不存在: " + set.binaryPath);
  // The check happens before the program is touched.
  EXPECT_EQ(readAll(program_), "old program");
}

TEST_F(RollbackTest, CleanupKeepsTheNewestSets) {
  for (int i = 0; i < 7; ++i) bareSet("v1.0." + std::to_string(i) + "-20250101-000000", "lvc", 1000 + i);
  // Cleanup with zero keeps five sets, removing the two oldest by time, so 1.0.2 is the oldest
  // left; a positive count keeps that many.
  ASSERT_EQ(manager_.cleanup(0), nullptr);
  auto kept = manager_.listBackups();
  ASSERT_EQ(kept->size(), 5u);
  EXPECT_EQ(kept->back().version, "1.0.2");
  ASSERT_EQ(manager_.cleanup(3), nullptr);
  EXPECT_EQ(manager_.listBackups()->size(), 3u);
}

TEST(UpgradeDirectories, AreMadePrivateAndExistingOnesKept) {
  testsupport::TempDir home("lvc-dirs");
  fs::create_directories(home.path() + "/.lvc/cache");
  ::chmod((home.path() + "/.lvc/cache").c_str(), 0755);
  ASSERT_EQ(ensureUpgradeDirectories(home.path()), nullptr);
  EXPECT_EQ(testsupport::modeOf(home.path() + "/.lvc/data/backups"), 0700u);
  EXPECT_EQ(testsupport::modeOf(downloadCacheDir(home.path())), 0700u);
  // New folders get 0700 while the existing cache folder keeps its 0755.
  EXPECT_EQ(testsupport::modeOf(home.path() + "/.lvc/cache"), 0755u);
}

class ReplaceTest : public RollbackTest {
 protected:
  const std::string newFile_ = home_.path() + "/new-lvc";
};

TEST_F(ReplaceTest, NewProgramTakesThePathWithMode0755) {
  writeAll(newFile_, "new program");
  ::chmod(newFile_.c_str(), 0600);
  struct stat before {};
  ::stat(program_.c_str(), &before);
  ASSERT_EQ(replaceExecutable(newFile_, program_, kUpgradeTempSuffix), nullptr);
  EXPECT_EQ(readAll(program_), "new program");
  // The new file's 0600 mode is not carried over; the result is 0755.
  EXPECT_EQ(testsupport::modeOf(program_), 0755u);
  struct stat after {};
  ::stat(program_.c_str(), &after);
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed in, not the old one rewritten
  EXPECT_FALSE(fs::exists(program_ + kUpgradeTempSuffix));
}

TEST_F(ReplaceTest, FailuresLeaveTheProgramAsItWas) {
  // A missing source fails with the replace error and leaves no temporary file.
  EXPECT_EQ(errorText(replaceExecutable(home_.path() + "/missing", program_, kUpgradeTempSuffix)).rfind("替换失败: ", 0), 0u);
  EXPECT_FALSE(fs::exists(program_ + kUpgradeTempSuffix));
  if (::geteuid() != 0) {  // root writes into read-only directories
    writeAll(newFile_, "new program");
    ::chmod(bin_.c_str(), 0555);
    // A read-only program folder is reported with its own error before anything is replaced.
    EXPECT_EQ(errorText(replaceExecutable(newFile_, program_, kUpgradeTempSuffix)).rfind("程序目录不可写: ", 0), 0u);
    ::chmod(bin_.c_str(), 0755);
  }
  EXPECT_EQ(readAll(program_), "old program");
}

TEST_F(ReplaceTest, StaleSideFilesAreRemoved) {
  for (const char* suffix : {".old", ".upgrade-tmp", ".rollback-tmp"}) writeAll(program_ + suffix, "x");
  // Leftover side files with each of the three suffixes are removed while the program itself
  // stays.
  cleanupStaleFiles(program_);
  for (const char* suffix : {".old", ".upgrade-tmp", ".rollback-tmp"}) EXPECT_FALSE(fs::exists(program_ + suffix));
  EXPECT_EQ(readAll(program_), "old program");
}

}  // namespace
}  // namespace lvc::upgrade
