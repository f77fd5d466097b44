/*
 * Runs uploads sent in consecutive byte ranges. Uploads keeps announced uploads by path hash and
 * open sessions by a random id. Each UploadSession owns a temporary file written with pwrite and
 * hashes the bytes as they arrive. The calls come as expect, open, write_part as often as needed,
 * then check_complete, and fulfil drops the announcement. Sessions are shared pointers, so one
 * taken out with take stays alive until put back or dropped. Dropping the last pointer closes and
 * unlinks its file.
 */
#include "emulator/state/upload_sessions.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace lvc::emulator {

namespace {

// Parts arrive in small pieces; they reach the disk in writes of this size.
constexpr size_t kWriteBuffer = size_t{1} << 20;

// Retries after a signal and continues after a short write. A write of 0 bytes counts as a
// failure, so the loop cannot spin.
bool write_at(int fd, const std::string& bytes, int64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    const auto at = static_cast<off_t>(offset + static_cast<int64_t>(done));
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::unexpected<UploadFailure> fail(int status, std::string msg) {
  return std::unexpected(UploadFailure{status, std::move(msg)});
}

}  // namespace

UploadSession::UploadSession(PendingUpload pending, std::string file, int fd)
    : pending_(std::move(pending)), file_(std::move(file)), fd_(fd) {}

UploadSession::~UploadSession() {
  close(fd_);
  unlink(file_.c_str());  // already gone once adopted
}

std::expected<void, UploadFailure> UploadSession::write_part(int64_t first, int64_t last, const BodyReader& read) {
  std::lock_guard lock(mu_);
  // Parts must follow each other with no gap or overlap. After bytes 0 to 99, the next part must
  // start at 100.
  if (first != received_) {
    return fail(400, "range starts at byte " + std::to_string(first) + ", expected byte " + std::to_string(received_));
  }
  if (last >= pending_.filesize) {
    return fail(400, "range ends at byte " + std::to_string(last) + ", beyond the announced size " +
                         std::to_string(pending_.filesize));
  }
  // The range is inclusive, so bytes 0 to 99 are 100 bytes.
  return receive(last - first + 1, read);
}

std::expected<void, UploadFailure> UploadSession::receive(int64_t want, const BodyReader& read) {
  // The hash is saved so a failed part leaves it as it was before the part.
  const Sha1 checkpoint = sha_;
  int64_t got = 0;
  int64_t stored = 0;
  bool write_failed = false;
  std::string buffer;
  buffer.reserve(static_cast<size_t>(std::min<int64_t>(want, kWriteBuffer)));
  auto flush = [&] {
    // After one failed write, later flushes skip writing but still count the bytes, so the offsets
    // stay in step.
    if (!write_failed && !write_at(fd_, buffer, received_ + stored)) write_failed = true;
    stored += static_cast<int64_t>(buffer.size());
    buffer.clear();
  };
  const bool read_ok = read([&](const char* data, size_t len) {
    // Only the first `want` bytes are hashed and kept. Extra bytes still add to `got`, so the size
    // mismatch is reported.
    const auto keep = static_cast<size_t>(std::clamp<int64_t>(want - got, 0, static_cast<int64_t>(len)));
    sha_.update(data, keep);
    buffer.append(data, keep);
    got += static_cast<int64_t>(len);
    if (buffer.size() >= kWriteBuffer) flush();
    return true;  // an over-long body is read to its end, so the connection stays usable
  });
  flush();
  if (read_ok && !write_failed && got == want) {
    received_ += want;
    return {};
  }
  sha_ = checkpoint;
  // Truncating to received_ removes whatever this part wrote. A storage failure is reported as 500
  // before any body error.
  if (ftruncate(fd_, static_cast<off_t>(received_)) != 0 || write_failed) return fail(500, "cannot store the part");
  if (!read_ok) return fail(400, "the part's body ended early");
  return fail(400, "body has " + std::to_string(got) + " bytes, the range names " + std::to_string(want));
}

std::expected<void, UploadFailure> UploadSession::check_complete() const {
  std::lock_guard lock(mu_);
  if (received_ != pending_.filesize) {
    return fail(400, "received " + std::to_string(received_) + " of " + std::to_string(pending_.filesize) + " bytes");
  }
  // The hex strings are compared exactly, so letter case matters.
  if (sha_.hex() != pending_.filehash) {
    return fail(400, "content SHA-1 " + sha_.hex() + " does not match the announced " + pending_.filehash);
  }
  return {};
}

Uploads::Uploads() : random_(std::random_device{}()) {}

void Uploads::expect(PendingUpload pending) {
  std::lock_guard lock(mu_);
  const std::string key = pending.pathhash;
  // A second announcement for the same path hash replaces the first.
  pending_.insert_or_assign(key, std::move(pending));
}

std::optional<PendingUpload> Uploads::pending(const std::string& pathhash) const {
  std::lock_guard lock(mu_);
  auto it = pending_.find(pathhash);
  if (it == pending_.end()) return std::nullopt;
  return it->second;
}

std::expected<std::string, UploadFailure> Uploads::open(const PendingUpload& pending, const ContentStore& store) {
  std::lock_guard lock(mu_);
  char id[33];
  std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(random_()),
                static_cast<unsigned long long>(random_()));
  const std::string file = store.session_file(id);
  // O_EXCL makes the call fail on an existing file instead of reusing it; only the owner may read
  // or write it.
  const int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return fail(500, "cannot create the session file");
  // The session keeps its own copy of the announcement, so a later expect does not change it.
  sessions_[id] = std::make_shared<UploadSession>(pending, file, fd);
  return std::string(id);
}

std::shared_ptr<UploadSession> Uploads::find(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<UploadSession> Uploads::take(const std::string& id) {
  std::lock_guard lock(mu_);
  auto handle = sessions_.extract(id);
  // While taken, the session is out of the map, so find does not return it until put_back.
  return handle ? std::move(handle.mapped()) : nullptr;
}

void Uploads::put_back(const std::string& id, std::shared_ptr<UploadSession> session) {
  std::lock_guard lock(mu_);
  // emplace leaves an existing entry under the same id in place.
  sessions_.emplace(id, std::move(session));
}

void Uploads::fulfil(const std::string& pathhash) {
  std::lock_guard lock(mu_);
  pending_.erase(pathhash);
}

}  // namespace lvc::emulator
