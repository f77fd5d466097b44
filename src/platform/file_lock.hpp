#pragma once
// A lock on the first byte of a file, shared by the processes of one user: exclusive, or shared with
// other shared holders. Waiting for it is bounded by a deadline, and holding it ends with the holder
// (release, destruction or process exit).
#include <chrono>
#include <functional>
#include <string>

#include "errors/err.hpp"

namespace lvc::platform {

// Why a wait for the lock ended without it; the text is "context deadline exceeded" or "context canceled".
class LockWaitError final : public ErrorNode {
 public:
  enum class Reason { DeadlineExceeded, Cancelled };
  explicit LockWaitError(Reason reason) : reason(reason) {}
  std::string text() const override;
  Reason reason;
};

// True when err says the wait ran out of time, as opposed to the file failing to open or lock.
bool isLockDeadlineExceeded(const Err& err);

struct LockWait {
  std::chrono::milliseconds timeout{15000};
  std::chrono::milliseconds retryInterval{100};
  // Polled between attempts; true ends the wait.
  std::function<bool()> cancelled;
};

enum class LockMode { Exclusive, Shared };

// Holds the lock until release() or destruction.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { release(); }
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return fd_ >= 0; }
  // Unlocks the byte and closes the file; later calls do nothing.
  void release();

 private:
  friend Result<FileLock> acquireFileLock(const std::string& path, const LockWait& wait, LockMode mode);
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Opens path for reading and writing (created 0600 when missing, never written) and takes the lock on
// byte 0, retrying while a holder of the other kind (or any holder, for an exclusive lock) has it.
// Errors: "open lock file: ...", "acquire lock: ..." or a LockWaitError.
Result<FileLock> acquireFileLock(const std::string& path, const LockWait& wait = {},
                                 LockMode mode = LockMode::Exclusive);

}  // namespace lvc::platform
