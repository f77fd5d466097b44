/*
 * Exercises acquireFileLock across processes and within one: creating the lock file, waiting with
 * a timeout and retry interval, cancellation, shared versus exclusive modes, and open failures
 * that must not read as timeouts. Holder forks a child that takes the lock and then obeys one-byte
 * commands over two pipes. This lets the parent see a lock held by a separate process, ask it to
 * release, or kill it. Each test gets a fresh temporary directory from the fixture.
 */
#include "platform/file_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_support.hpp"

namespace lvc::platform {
namespace {

using namespace std::chrono_literals;
using testsupport::TempDir;

// A 10 ms retry interval means a freed lock is picked up soon after release rather than only when
// the timeout runs out.
LockWait within(std::chrono::milliseconds timeout) { return {.timeout = timeout, .retryInterval = 10ms}; }

// A child process that takes the lock, says so, and then does what the parent asks over a pipe:
// 'r' releases the lock and confirms with 'R'; end of input exits; the parent may also kill it.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    int up[2], down[2];
    // If a pipe cannot be made, pid_ stays -1 and the destructor does nothing. next() then reads
    // from -1 and returns 0, which fails the caller's check for L.
    if (::pipe(up) != 0 || ::pipe(down) != 0) return;
    pid_ = ::fork();
    // In the child, the unused pipe ends are closed before handing off to serve, which never
    // returns.
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      serve(path, up[1], down[0]);
    }
    ::close(up[1]);
    ::close(down[0]);
    // The parent keeps only the read end of up and the write end of down. Closing the other copies
    // lets each side see end of input once the other side closes or exits.
    from_ = up[0];
    to_ = down[1];
  }
  ~Holder() {
    // Closing to_ gives the child end of input so it exits, and waitpid reaps it. After kill()
    // pid_ is -1, so this is skipped and the descriptors are not closed twice.
    if (pid_ <= 0) return;
    ::close(to_);
    ::close(from_);
    ::waitpid(pid_, nullptr, 0);
  }
  // The next byte the child sent, 0 at end of input.
  char next() {
    char c = 0;
    // A failed or short read counts as end of input.
    return ::read(from_, &c, 1) == 1 ? c : 0;
  }
  void ask(char c) { ASSERT_EQ(::write(to_, &c, 1), 1); }
  // SIGKILL gives the child no chance to call release, so any freeing of the lock comes only from
  // the process ending.
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    ::close(to_);
    ::close(from_);
  }

 private:
  // _exit keeps the forked copy from running the test framework's cleanup and the at-exit handlers
  // it inherited from the parent.
  [[noreturn]] static void serve(const std::string& path, int up, int down) {
    // A zero timeout means a single attempt. On failure the child exits with status 1 before
    // writing L, so the parent's next() returns 0.
    auto lock = acquireFileLock(path, {.timeout = 0ms});
    if (!lock) ::_exit(1);
    const char held = 'L';
    if (::write(up, &held, 1) != 1) ::_exit(2);
    // Bytes other than r are ignored, and the loop ends when the parent closes its write end.
    for (char c = 0; ::read(down, &c, 1) == 1;) {
      if (c != 'r') continue;
      lock->release();
      const char released = 'R';
      if (::write(up, &released, 1) != 1) ::_exit(3);
    }
    ::_exit(0);
  }

  pid_t pid_ = -1;
  int from_ = -1;
  int to_ = -1;
};

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  TempDir dir_{"lvc-lock"};
  std::string path_ = dir_.path() + "/token.refresh.lock";
};

TEST_F(FileLockTest, CreatesAnEmptyOwnerOnlyFileAndLeavesItInPlace) {
  // umask 0 makes the file's mode exactly what acquireFileLock requests, so the 0600 check does
  // not depend on the inherited umask.
  const mode_t saved = ::umask(0);
  auto lock = acquireFileLock(path_, within(0ms));
  ::umask(saved);
  ASSERT_TRUE(lock.has_value()) << errorText(lock.error());
  EXPECT_TRUE(lock->held());
  EXPECT_EQ(testsupport::modeOf(path_), 0600u);
  lock->release();
  EXPECT_FALSE(lock->held());
  // Release leaves the file on disk and empty.
  EXPECT_TRUE(std::filesystem::exists(path_));
  EXPECT_EQ(std::filesystem::file_size(path_), 0u);
}

TEST_F(FileLockTest, AnotherProcessHoldingItRunsTheWaitOutThenReleaseLetsUsIn) {
  Holder holder(path_);
  ASSERT_EQ(holder.next(), 'L');

  // With 10 ms retries, 150 ms gives several refused attempts before the deadline error.
  auto refused = acquireFileLock(path_, within(150ms));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(isLockDeadlineExceeded(refused.error()));
  EXPECT_EQ(errorText(refused.error()), "context deadline exceeded");

  // Asked to release while we already wait: the retries pick the lock up.
  holder.ask('r');
  auto granted = acquireFileLock(path_, within(10s));
  ASSERT_TRUE(granted.has_value()) << errorText(granted.error());
  // Reading R afterwards confirms the release came from the child.
  EXPECT_EQ(holder.next(), 'R');
}

TEST_F(FileLockTest, AHolderThatDiesLeavesNoStaleLock) {
  Holder holder(path_);
  ASSERT_EQ(holder.next(), 'L');
  holder.kill();
  auto granted = acquireFileLock(path_, within(10s));
  EXPECT_TRUE(granted.has_value()) << errorText(granted.error());
}

TEST_F(FileLockTest, OnlyOneHandleInTheSameProcessHoldsIt) {
  {
    auto first = acquireFileLock(path_, within(0ms));
    ASSERT_TRUE(first.has_value());
    // A second handle in the same process is refused, so the lock belongs to the handle, not the
    // process.
    auto second = acquireFileLock(path_, within(30ms));
    ASSERT_FALSE(second.has_value());
    EXPECT_TRUE(isLockDeadlineExceeded(second.error()));
  }
  // Leaving the scope released it; so does assigning another lock over a held one.
  auto again = acquireFileLock(path_, within(0ms));
  ASSERT_TRUE(again.has_value()) << errorText(again.error());
  auto other = acquireFileLock(dir_.path() + "/other.lock", within(0ms));
  ASSERT_TRUE(other.has_value());
  *again = std::move(*other);
  EXPECT_TRUE(again->held());
  EXPECT_TRUE(acquireFileLock(path_, within(0ms)).has_value());
}

TEST_F(FileLockTest, CancellationEndsTheWaitWithItsOwnReason) {
  auto held = acquireFileLock(path_, within(0ms));
  ASSERT_TRUE(held.has_value());
  LockWait wait = within(10s);
  // The cancel check ends the wait long before the 10 s deadline and gives a different error, one
  // that isLockDeadlineExceeded does not match.
  wait.cancelled = [] { return true; };
  auto cancelled = acquireFileLock(path_, wait);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(errorText(cancelled.error()), "context canceled");
  EXPECT_FALSE(isLockDeadlineExceeded(cancelled.error()));
}

TEST_F(FileLockTest, SharedHoldersKeepEachOtherCompanyButNotAnExclusiveOne) {
  auto reader = acquireFileLock(path_, within(0ms), LockMode::Shared);
  ASSERT_TRUE(reader.has_value()) << errorText(reader.error());
  auto secondReader = acquireFileLock(path_, within(0ms), LockMode::Shared);
  ASSERT_TRUE(secondReader.has_value()) << errorText(secondReader.error());
  auto writer = acquireFileLock(path_, within(30ms));
  ASSERT_FALSE(writer.has_value());
  EXPECT_TRUE(isLockDeadlineExceeded(writer.error()));

  reader->release();
  secondReader->release();
  // With both readers gone the exclusive lock is granted at once. While it is held, a shared
  // request times out.
  writer = acquireFileLock(path_, within(0ms));
  ASSERT_TRUE(writer.has_value()) << errorText(writer.error());
  auto lateReader = acquireFileLock(path_, within(30ms), LockMode::Shared);
  ASSERT_FALSE(lateReader.has_value());
  EXPECT_TRUE(isLockDeadlineExceeded(lateReader.error()));
}

TEST_F(FileLockTest, OpenFailuresAreNotTimeouts) {
  // path_ becomes a symlink to a target that does not exist. The final check confirms that opening
  // it created nothing at the target.
  std::filesystem::create_symlink(dir_.path() + "/elsewhere", path_);
  // A missing parent directory and a symlink both fail at open, even with a 10 s wait. The message
  // carries the path, and no LockWaitError is found in the chain.
  for (const std::string& bad : {dir_.path() + "/missing/token.refresh.lock", path_}) {
    auto lock = acquireFileLock(bad, within(10s));
    ASSERT_FALSE(lock.has_value()) << bad;
    EXPECT_TRUE(errorText(lock.error()).starts_with("open lock file: open " + bad + ": ")) << errorText(lock.error());
    EXPECT_EQ(findError<LockWaitError>(lock.error()), nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/elsewhere"));
}

}  // namespace
}  // namespace lvc::platform
