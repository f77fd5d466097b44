/*
 * Covers RotatingWriter, a size-limited log file with numbered backups, built from a path, a byte
 * limit and a backup count. open appends to the file and counts its current size. write opens the
 * file when needed, rotates first if the record would push the size past the limit, then appends.
 * Rotation moves each backup up one number, turns the live file into backup 1 and drops whatever
 * would pass the last slot.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "logging/logger.hpp"
#include "support/test_support.hpp"

namespace lvc::logging {
namespace {

namespace fs = std::filesystem;
using testsupport::modeOf;
using testsupport::readAll;
using testsupport::writeAll;

class RotatingWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty()) << "mkdtemp failed";
    dir_ = tmp_.path();
    path_ = dir_ + "/lvc.log";
  }

  testsupport::TempDir tmp_{"lvc-rotate"};
  std::string dir_;
  std::string path_;
};

// 90 existing bytes plus a 20-byte record would make 110, over the limit of 100, so the file
// rotates before the write. The 90 bytes become .1 and "older" moves to .2, while "oldest" is
// dropped because only two backups are kept.
TEST_F(RotatingWriterTest, RotatesBeforeAWriteThatWouldPassTheLimitAndShiftsBackups) {
  writeAll(path_, std::string(90, 'a'));
  writeAll(path_ + ".1", "older");
  writeAll(path_ + ".2", "oldest");
  RotatingWriter w(path_, 100, 2);
  ASSERT_EQ(w.open(), nullptr);

  const std::string record(20, 'r');
  ASSERT_EQ(w.write(record), nullptr);
  ASSERT_EQ(w.close(), nullptr);

  EXPECT_EQ(readAll(path_), record);
  EXPECT_EQ(readAll(path_ + ".1"), std::string(90, 'a'));
  EXPECT_EQ(readAll(path_ + ".2"), "older");
  EXPECT_FALSE(fs::exists(path_ + ".3"));
  EXPECT_EQ(modeOf(path_), 0600u);
}

// 90 + 10 = 100 equals the limit, which is allowed. One more byte would make 101, so the writer
// rotates and that byte lands alone in a fresh file.
TEST_F(RotatingWriterTest, WriteThatExactlyReachesTheLimitDoesNotRotate) {
  writeAll(path_, std::string(90, 'a'));
  RotatingWriter w(path_, 100, 2);
  ASSERT_EQ(w.open(), nullptr);
  ASSERT_EQ(w.write(std::string(10, 'b')), nullptr);
  EXPECT_EQ(readAll(path_), std::string(90, 'a') + std::string(10, 'b'));
  EXPECT_FALSE(fs::exists(path_ + ".1"));

  ASSERT_EQ(w.write("c"), nullptr);
  EXPECT_EQ(readAll(path_), "c");
  EXPECT_EQ(readAll(path_ + ".1").size(), 100u);
}

TEST_F(RotatingWriterTest, OpenCreatesOwnerOnlyFileAndCountsExistingBytes) {
  RotatingWriter fresh(path_, 100, 2);
  ASSERT_EQ(fresh.open(), nullptr);
  EXPECT_EQ(modeOf(path_), 0600u);
  ASSERT_EQ(fresh.write(std::string(95, 'x')), nullptr);
  ASSERT_EQ(fresh.close(), nullptr);

  // A second writer appends and knows the file already holds 95 bytes.
  RotatingWriter again(path_, 100, 2);
  ASSERT_EQ(again.open(), nullptr);
  ASSERT_EQ(again.write("12345"), nullptr);
  EXPECT_EQ(readAll(path_).size(), 100u);
  // At exactly 100 bytes the next byte forces a rotation, leaving only "z" in the live file.
  ASSERT_EQ(again.write("z"), nullptr);
  EXPECT_EQ(readAll(path_), "z");
}

// A record larger than the limit is not split: the file rotates once, and all 50 bytes go into the
// new file even though the limit is 10.
TEST_F(RotatingWriterTest, OversizedRecordIsWrittenWholeIntoAFreshFile) {
  RotatingWriter w(path_, 10, 2);
  ASSERT_EQ(w.write("abc"), nullptr);  // opens on first write
  const std::string big(50, 'B');
  ASSERT_EQ(w.write(big), nullptr);
  EXPECT_EQ(readAll(path_), big);
  EXPECT_EQ(readAll(path_ + ".1"), "abc");
}

TEST_F(RotatingWriterTest, OldestBackupIsDroppedWhenAllSlotsAreFull) {
  RotatingWriter w(path_, 4, 2);
  // With a limit of 4, each record after the first rotates. After four writes the live file holds
  // the last record and the backups the two before it, while the first record is gone.
  for (std::string rec : {"1111", "2222", "3333", "4444"}) ASSERT_EQ(w.write(rec), nullptr);
  EXPECT_EQ(readAll(path_), "4444");
  EXPECT_EQ(readAll(path_ + ".1"), "3333");
  EXPECT_EQ(readAll(path_ + ".2"), "2222");
  EXPECT_FALSE(fs::exists(path_ + ".3"));
}

// close leaves the writer reusable: a later write reopens the file in append mode, so earlier
// content is kept.
TEST_F(RotatingWriterTest, WriteAfterCloseReopensAndAppends) {
  RotatingWriter w(path_, 100, 2);
  ASSERT_EQ(w.write("one\n"), nullptr);
  ASSERT_EQ(w.close(), nullptr);
  ASSERT_EQ(w.close(), nullptr);  // closing twice is harmless
  ASSERT_EQ(w.write("two\n"), nullptr);
  EXPECT_EQ(readAll(path_), "one\ntwo\n");
}

TEST_F(RotatingWriterTest, OpenFailsWhenTheDirectoryIsMissing) {
  RotatingWriter w(dir_ + "/missing/lvc.log", 100, 2);
  EXPECT_NE(w.open(), nullptr);
  // After a failed open, write tries to open again and fails as well.
  EXPECT_NE(w.write("x"), nullptr);
}

// Index 0 is the live file itself; higher indices append ".N" with no zero padding.
TEST_F(RotatingWriterTest, BackupNames) {
  RotatingWriter w("/x/lvc.log", 100, 2);
  EXPECT_EQ(w.backupName(0), "/x/lvc.log");
  EXPECT_EQ(w.backupName(1), "/x/lvc.log.1");
  EXPECT_EQ(w.backupName(12), "/x/lvc.log.12");
}

// Four threads each write 200 lines of 111 characters plus a newline. At 1 MiB the limit is never
// reached, so all 800 lines must appear whole in one file, each starting "thread-" and ending
// ".end", which shows that records are not interleaved.
TEST_F(RotatingWriterTest, ConcurrentRecordsStayWhole) {
  RotatingWriter w(path_, 1 << 20, 2);
  ASSERT_EQ(w.open(), nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&w, t] {
      for (int i = 0; i < 200; ++i) (void)w.write("thread-" + std::to_string(t) + std::string(100, '.') + "end\n");
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(w.close(), nullptr);

  std::istringstream lines(readAll(path_));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    ASSERT_EQ(line.size(), 111u) << line;
    ASSERT_TRUE(line.starts_with("thread-") && line.ends_with(".end")) << line;
  }
  EXPECT_EQ(count, 800);
}

}  // namespace
}  // namespace lvc::logging
