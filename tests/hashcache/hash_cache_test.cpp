/*
 * Tests the persistent SHA-1 cache used when fingerprinting files. A HashCache opened on a cache
 * directory answers lookups keyed by a file's path and stat data, and fingerprintWithCache either
 * returns a remembered digest or hashes the file and remembers the result. Each HashCache takes a
 * notice writer and an optional clock; most tests pass a clock an hour ahead, so freshly written
 * files count as settled. Inotify watches show whether a file was opened at all. The tests also
 * cover damaged databases, two processes and eight threads writing at once, and owner-only file
 * modes.
 */
#include "hashcache/hash_cache.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "hashcache/database.hpp"
#include "hashcache/maintenance.hpp"
#include "support/test_support.hpp"

namespace lvc::hashcache {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::readAll;
using testsupport::TempDir;
using testsupport::writeAll;

// A clock an hour ahead: files the test has just written count as settled.
Time anHourAhead() { return std::chrono::system_clock::now() + 1h; }

// Records a test failure instead of aborting when stat fails, and then returns a zeroed struct.
struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// Hashes the file directly, bypassing the cache, to give the digest the cache must agree with;
// returns an empty string if hashing fails.
std::string sha1Of(const std::string& path) {
  auto fingerprint = velora::computeFileSHA1(path);
  EXPECT_TRUE(fingerprint.has_value()) << path;
  return fingerprint ? fingerprint->sha1 : std::string();
}

// The kernel's own record of what was done to a file: inotify reports every open and every read of it,
// by whatever process or library, so a quiet watch proves the file was neither opened nor read.
class AccessWatch {
 public:
  // Nonblocking, so events() returns once the queue is drained instead of waiting for more.
  explicit AccessWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS), 0) << path;
  }
  ~AccessWatch() { ::close(fd_); }
  // The opens and reads reported since the last call.
  int events() {
    // Aligned so that each inotify_event header can be read in place from the buffer.
    alignas(inotify_event) char buffer[4096];
    int count = 0;
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      // Each record is a fixed header followed by len bytes of name, so the next record starts
      // after both. Every record counts once, whether it is an open or a read.
      for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
        ++count;
      }
    }
    return count;
  }

 private:
  int fd_;
};

// Waits until the file system's clock has moved past the file's change time, so that the next change of
// the file shows in its times (they advance by ticks of a few milliseconds).
void waitForNextTick(const std::string& path) {
  // The probe gets a fresh change time from the same file system clock. Once that time differs
  // from the file's, the next change to the file will carry a time that can be told apart.
  const std::string probe = path + ".tick";
  const timespec changed = statOf(path).st_ctim;
  for (;;) {
    writeAll(probe, "");
    const timespec now = statOf(probe).st_ctim;
    if (now.tv_sec != changed.tv_sec || now.tv_nsec != changed.tv_nsec) break;
    std::this_thread::sleep_for(1ms);
  }
  fs::remove(probe);
}

class HashCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    fs::create_directories(dir_.path() + "/data");
    writeAll(file_, "the content of a file");
  }
  std::string data(const std::string& name) const { return dir_.path() + "/data/" + name; }

  // Each test gets its own temporary directory, with the cache and the data files in separate
  // subfolders.
  TempDir dir_{"lvc-hashcache"};
  const std::string cacheDir_ = dir_.path() + "/cache";
  const std::string file_ = dir_.path() + "/data/file.txt";
  io::StringWriter notices_;
};

TEST_F(HashCacheTest, ARerunTakesTheHashFromTheCacheWithoutOpeningTheFile) {
  // The watch is set before the first cache exists, so it sees the hashing read.
  AccessWatch watch(file_);
  {
    HashCache first(cacheDir_, notices_, anHourAhead);
    auto hashed = fingerprintWithCache(first, file_);
    ASSERT_TRUE(hashed.has_value()) << errorText(hashed.error());
    EXPECT_EQ(hashed->sha1, "1fd164280966fc0dbb286505f90e9ba2c0f568d0");
    // 21 is the byte length of the content written in SetUp.
    EXPECT_EQ(hashed->size, 21);
    EXPECT_GT(watch.events(), 0);  // the watch sees a hashing
  }
  // A second instance can only know the digest through the database on disk, so a quiet watch
  // proves the entry was persisted and trusted.
  HashCache second(cacheDir_, notices_, anHourAhead);
  auto cached = fingerprintWithCache(second, file_);
  ASSERT_TRUE(cached.has_value()) << errorText(cached.error());
  EXPECT_EQ(cached->sha1, "1fd164280966fc0dbb286505f90e9ba2c0f568d0");
  EXPECT_EQ(cached->size, 21);
  EXPECT_EQ(watch.events(), 0);
  EXPECT_EQ(notices_.str(), "");
}

TEST_F(HashCacheTest, AnEntryAnswersOnlyTheFileItWasTakenFrom) {
  HashCache cache(cacheDir_, notices_, anHourAhead);
  const struct stat st = statOf(file_);
  const std::string sha1(40, 'a');
  // The entry is stored with the full stat data. The lookups below return it only while every
  // field checked matches.
  cache.remember(file_, st, cache.now(), sha1);
  EXPECT_EQ(cache.lookup(file_, st), sha1);
  // The same file named another way is the same entry.
  EXPECT_EQ(cache.lookup(dir_.path() + "/data/../data/./file.txt", st), sha1);

  // Each change alters one stored field. Every one must turn the lookup into a miss, so the key
  // covers device, inode, size, and both modification and change times down to nanoseconds.
  const std::vector<std::pair<const char*, std::function<void(struct stat&)>>> changes = {
      {"device", [](struct stat& s) { ++s.st_dev; }},
      {"inode", [](struct stat& s) { ++s.st_ino; }},
      {"size", [](struct stat& s) { ++s.st_size; }},
      {"modification nanoseconds", [](struct stat& s) { ++s.st_mtim.tv_nsec; }},
      {"modification seconds", [](struct stat& s) { ++s.st_mtim.tv_sec; }},
      {"change nanoseconds", [](struct stat& s) { ++s.st_ctim.tv_nsec; }},
      {"change seconds", [](struct stat& s) { --s.st_ctim.tv_sec; }},
  };
  for (const auto& [name, change] : changes) {
    struct stat changed = st;
    change(changed);
    EXPECT_EQ(cache.lookup(file_, changed), std::nullopt) << name;
  }
  // Identical stat data under another path also misses, so the path is part of the key.
  EXPECT_EQ(cache.lookup(data("other.txt"), st), std::nullopt);
}

// Real changes, each the way it happens: every one is noticed, the file read again and the new digest
// given and kept.
TEST_F(HashCacheTest, AChangedFileIsHashedAgain) {
  // Each change keeps something the same that a weaker key could rely on: size and modification
  // time restored, content untouched with only the mode changed, or identical content under a new
  // inode.
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> changes = {
      {"appended", [](const std::string& p) { writeAll(p, readAll(p) + "!"); }},
      {"same size, modification time put back",
       [](const std::string& p) {
         const timespec times[2] = {statOf(p).st_atim, statOf(p).st_mtim};
         writeAll(p, std::string(readAll(p).size(), 'x'));
         // Restores the old access and modification times, leaving only the change time to reveal
         // the write.
         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
       }},
      {"permissions only", [](const std::string& p) { fs::permissions(p, fs::perms::owner_read, fs::perm_options::replace); }},
      {"replaced by a copy",
       [](const std::string& p) {
         fs::copy_file(p, p + ".new");
         fs::rename(p + ".new", p);
       }},
  };
  HashCache cache(cacheDir_, notices_, anHourAhead);
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    const std::string path = data(std::string(name) + ".txt");
    writeAll(path, "before the change");
    ASSERT_TRUE(fingerprintWithCache(cache, path).has_value());
    // Without this wait, the change could land in the same clock tick as the first hashing and
    // leave the times as they were.
    waitForNextTick(path);
    change(path);
    const std::string expected = sha1Of(path);

    AccessWatch watch(path);
    auto again = fingerprintWithCache(cache, path);
    ASSERT_TRUE(again.has_value()) << errorText(again.error());
    EXPECT_EQ(again->sha1, expected);
    EXPECT_GT(watch.events(), 0);
    ASSERT_TRUE(fingerprintWithCache(cache, path).has_value());
    // The second call read the file. A third call that opens nothing shows the new digest replaced
    // the old entry.
    EXPECT_EQ(watch.events(), 0);  // the new digest is the one kept
  }
}

// Changed again within the same tick, a file would keep its times: until its times are older than the
// settle time, its hash is not kept.
TEST_F(HashCacheTest, AFileChangedJustNowIsNotRemembered) {
  // No clock is passed here, so the file written in SetUp is too recent to settle. Both calls hash
  // the file, and nothing is stored.
  HashCache cache(cacheDir_, notices_);
  ASSERT_TRUE(fingerprintWithCache(cache, file_).has_value());
  AccessWatch watch(file_);
  ASSERT_TRUE(fingerprintWithCache(cache, file_).has_value());
  EXPECT_GT(watch.events(), 0);
  EXPECT_EQ(hashCacheStats(cacheDir_).entries, 0);
}

TEST_F(HashCacheTest, ADamagedOrUnusableDatabaseNeverFailsTheFingerprint) {
  struct Case {
    const char* name;
    std::function<void(const std::string& database)> damage;
    bool rebuilt;
  };
  // Garbage and a damaged body are rebuilt into a working database. A folder in its place cannot
  // be replaced, so that cache stays inactive. In every case fingerprinting still returns the
  // right digest.
  const std::vector<Case> cases = {
      {"garbage bytes", [](const std::string& db) { writeAll(db, std::string(8192, '\x5a')); }, true},
      {"a header and then garbage",
       [](const std::string& db) { writeAll(db, readAll(db).substr(0, 100) + std::string(8092, '\x01')); }, true},
      {"a folder in its place",
       [](const std::string& db) {
         fs::remove(db);
         fs::create_directory(db);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cacheDir_);
    {
      HashCache cache(cacheDir_, notices_, anHourAhead);
      ASSERT_TRUE(fingerprintWithCache(cache, file_).has_value());
    }
    c.damage(cacheDir_ + "/" + kDatabaseName);
    // Notices from the setup run are cleared, so only the reopened cache's notice is checked.
    notices_.clear();

    HashCache cache(cacheDir_, notices_, anHourAhead);
    EXPECT_EQ(cache.active(), c.rebuilt);
    // Two runs: the second hits the rebuilt cache or, when the cache is inactive, hashes again;
    // neither may fail.
    for (int run = 0; run < 2; ++run) {
      auto fingerprint = fingerprintWithCache(cache, file_);
      ASSERT_TRUE(fingerprint.has_value()) << errorText(fingerprint.error());
      EXPECT_EQ(fingerprint->sha1, "1fd164280966fc0dbb286505f90e9ba2c0f568d0");
    }
    const std::string notice = c.rebuilt ? "提示: 哈希缓存已损坏，已重建 (" : "提示: 哈希缓存不可用，本次运行不使用 (";
    EXPECT_TRUE(notices_.str().starts_with(notice)) << notices_.str();
    // Exactly one notice line although two fingerprints ran, so the notice comes once per
    // HashCache rather than once per call.
    EXPECT_EQ(std::ranges::count(notices_.str(), '\n'), 1) << notices_.str();
    // A rebuilt database keeps the entry from these runs, and an unusable one keeps none.
    EXPECT_EQ(hashCacheStats(cacheDir_).entries, c.rebuilt ? 1 : 0);
  }
}

// Each child remembers its own entries and finds all of them again; both start together.
TEST_F(HashCacheTest, TwoProcessesWritingAtOnceBothSucceed) {
  constexpr int kEntries = 300;
  // The pipe is a start gate. Children block reading it until the parent closes both ends, which
  // gives each child end of input at the same moment.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char c;
      (void)::read(go[0], &c, 1);  // end of input: the parent let both go
      io::StringWriter notices;
      HashCache cache(cacheDir_, notices, anHourAhead);
      struct stat st = statOf(file_);
      const std::string sha1(40, child == 0 ? 'a' : 'b');
      for (int i = 0; i < kEntries; ++i) {
        // The inode and the path change for each entry, giving 300 distinct keys per child. The
        // digest letter tells the two children's entries apart.
        st.st_ino = i;
        cache.remember("/child" + std::to_string(child) + "/" + std::to_string(i), st, cache.now(), sha1);
      }
      int found = 0;
      for (int i = 0; i < kEntries; ++i) {
        st.st_ino = i;
        found += cache.lookup("/child" + std::to_string(child) + "/" + std::to_string(i), st) == sha1 ? 1 : 0;
      }
      ::_exit(found == kEntries && notices.str().empty() ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  // Each child's result comes back only through its exit status, because test assertions made
  // inside a forked child are not seen by the parent.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // 600 entries in total show that neither child's writes were lost to the other.
  EXPECT_EQ(hashCacheStats(cacheDir_).entries, 2 * kEntries);
}

TEST_F(HashCacheTest, ItsFilesAreOwnerOnly) {
  fs::create_directories(cacheDir_);
  writeAll(cacheDir_ + "/" + kDatabaseName, "");
  // A world-readable existing database and a zero umask ensure the 0600 modes checked below are
  // set by the cache itself and not inherited.
  fs::permissions(cacheDir_ + "/" + kDatabaseName, fs::perms(0644));
  const mode_t saved = ::umask(0);
  {
    HashCache cache(cacheDir_, notices_, anHourAhead);
    ASSERT_TRUE(fingerprintWithCache(cache, file_).has_value());
    for (const std::string name : {"hash_cache.sqlite", "hash_cache.sqlite-wal", "hash_cache.sqlite-shm", "hash_cache.lock"}) {
      EXPECT_EQ(testsupport::modeOf(cacheDir_ + "/" + name), 0600u) << name;
    }
  }
  ::umask(saved);
  EXPECT_EQ(notices_.str(), "");
}

// The workers of one transfer share the cache: each file keeps its own digest.
TEST_F(HashCacheTest, WorkersShareOneCache) {
  constexpr int kThreads = 8;
  constexpr int kFiles = 40;
  // File i holds i + 1 bytes, so a size check catches a digest returned for the wrong file.
  for (int i = 0; i < kFiles; ++i) writeAll(data(std::to_string(i)), std::string(i + 1, 'q'));
  HashCache cache(cacheDir_, notices_, anHourAhead);
  std::vector<std::string> wrong(kThreads);
  auto work = [&](int thread) {
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < kFiles; ++i) {
        auto fingerprint = fingerprintWithCache(cache, data(std::to_string(i)));
        if (!fingerprint || fingerprint->size != i + 1) wrong[thread] += std::to_string(i) + " ";
      }
    }
  };
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  // Clearing the vector joins every jthread, so all work is finished before the checks.
  threads.clear();
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(cache.lookup(data(std::to_string(i)), statOf(data(std::to_string(i)))), sha1Of(data(std::to_string(i))));
  for (const auto& w : wrong) EXPECT_EQ(w, "");
  // Eight threads that each fingerprint every file twice still leave exactly one entry per file.
  EXPECT_EQ(hashCacheStats(cacheDir_).entries, kFiles);
}

}  // namespace
}  // namespace lvc::hashcache
