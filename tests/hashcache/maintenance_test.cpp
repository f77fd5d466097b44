/*
 * Tests the maintenance operations on a cache directory. hashCacheStats counts entries and sums
 * the bytes of the database files. removeHashCache deletes those files, or only empties the table
 * while a HashCache holds them open. forgetStaleHashes drops entries whose file is gone or
 * changed. The fixture's hash helper fills the cache through a short-lived HashCache, so each test
 * begins with the database closed.
 */
#include "hashcache/maintenance.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "hashcache/database.hpp"
#include "hashcache/hash_cache.hpp"
#include "support/test_support.hpp"

namespace lvc::hashcache {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::TempDir;
using testsupport::writeAll;

Time anHourAhead() { return std::chrono::system_clock::now() + 1h; }

class MaintenanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    fs::create_directories(dir_.path() + "/data");
  }
  std::string data(const std::string& name) const { return dir_.path() + "/data/" + name; }
  // Hashes each file (written first) into the cache.
  void hash(const std::vector<std::string>& names) {
    // The cache is closed when the helper returns, which is what lets the first removal in the
    // removal test find the files idle.
    HashCache cache(cacheDir_, notices_, anHourAhead);
    for (const auto& name : names) {
      writeAll(data(name), name);
      ASSERT_TRUE(fingerprintWithCache(cache, data(name)).has_value());
    }
  }
  // Sums only the database files that exist, which is what the stats must report.
  std::int64_t filesBytes() const {
    std::int64_t bytes = 0;
    for (const char* name : kDatabaseFiles) {
      if (fs::exists(cacheDir_ + "/" + name)) bytes += static_cast<std::int64_t>(fs::file_size(cacheDir_ + "/" + name));
    }
    return bytes;
  }

  TempDir dir_{"lvc-hashcache"};
  const std::string cacheDir_ = dir_.path() + "/cache";
  io::StringWriter notices_;
};

TEST_F(MaintenanceTest, NoCacheCountsAsEmptyAndNothingIsCreated) {
  const auto stats = hashCacheStats(cacheDir_);
  EXPECT_EQ(stats.entries, 0);
  EXPECT_EQ(stats.bytes, 0);
  // With no cache present, stats, removal and pruning all report zero, and none of them creates
  // the directory.
  EXPECT_EQ(removeHashCache(cacheDir_), 0);
  EXPECT_EQ(forgetStaleHashes(cacheDir_), 0);
  EXPECT_FALSE(fs::exists(cacheDir_));
}

TEST_F(MaintenanceTest, StatsCountEntriesAndTheBytesOfTheDatabaseFiles) {
  hash({"a", "b", "c"});
  const auto stats = hashCacheStats(cacheDir_);
  EXPECT_EQ(stats.entries, 3);
  EXPECT_GT(stats.bytes, 0);
  EXPECT_EQ(stats.bytes, filesBytes());
}

TEST_F(MaintenanceTest, ADamagedDatabaseShowsItsBytesAndNoEntriesAndIsRemoved) {
  hash({"a"});
  // 5000 bytes that are not a database: stats still report their size but no entries, and removal
  // deletes the file.
  writeAll(cacheDir_ + "/" + kDatabaseName, std::string(5000, '?'));
  const auto stats = hashCacheStats(cacheDir_);
  EXPECT_EQ(stats.entries, 0);
  EXPECT_EQ(stats.bytes, 5000);
  EXPECT_EQ(removeHashCache(cacheDir_), 1);
  EXPECT_FALSE(fs::exists(cacheDir_ + "/" + kDatabaseName));
}

TEST_F(MaintenanceTest, RemovalTakesTheFilesWhenIdleAndEmptiesTheCacheWhenInUse) {
  hash({"a", "b"});
  auto removed = removeHashCache(cacheDir_);
  ASSERT_TRUE(removed.has_value()) << errorText(removed.error());
  EXPECT_EQ(*removed, 1);  // the last connection folded the log into the database and removed it
  for (const char* name : kDatabaseFiles) EXPECT_FALSE(fs::exists(cacheDir_ + "/" + name)) << name;

  hash({"a", "b"});
  // An open HashCache keeps the database in use, so the second removal returns 0, keeps the file
  // and only deletes its rows.
  HashCache running(cacheDir_, notices_, anHourAhead);
  ASSERT_TRUE(running.active());
  removed = removeHashCache(cacheDir_);
  ASSERT_TRUE(removed.has_value()) << errorText(removed.error());
  EXPECT_EQ(*removed, 0);
  EXPECT_TRUE(fs::exists(cacheDir_ + "/" + kDatabaseName));
  EXPECT_EQ(hashCacheStats(cacheDir_).entries, 0);
  // The running transfer goes on caching in the same database.
  ASSERT_TRUE(fingerprintWithCache(running, data("a")).has_value());
  EXPECT_EQ(hashCacheStats(cacheDir_).entries, 1);
  EXPECT_EQ(notices_.str(), "");
}

TEST_F(MaintenanceTest, StaleEntriesAreThoseWhoseFileIsGoneOrChanged) {
  // Three entries go stale: a deleted file, a file rewritten with a new size, and a path that now
  // names a folder.
  hash({"kept", "removed", "changed", "folder"});
  fs::remove(data("removed"));
  writeAll(data("changed"), "longer than before");
  fs::remove(data("folder"));
  fs::create_directory(data("folder"));
  EXPECT_EQ(forgetStaleHashes(cacheDir_), 3);
  EXPECT_EQ(hashCacheStats(cacheDir_).entries, 1);
  HashCache cache(cacheDir_, notices_, anHourAhead);
  struct stat st {};
  ASSERT_EQ(::stat(data("kept").c_str(), &st), 0);
  EXPECT_TRUE(cache.lookup(data("kept"), st).has_value());
}

}  // namespace
}  // namespace lvc::hashcache
