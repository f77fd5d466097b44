#include "velora/transfers/download.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <memory>
#include <utility>

#include "errors/error.hpp"
#include "text/text.hpp"
#include "velora/api/clients.hpp"
#include "velora/transport/digest.hpp"
#include "velora/transport/http_client.hpp"
#include "velora/transport/retry.hpp"

namespace lvc::velora {
namespace {

// Enough for any number of parallel runs into one folder; beyond it something else is wrong.
constexpr int kMaxNameAttempts = 100;
// The body's pieces are gathered up to this size before they are written and handed to the hashing
// thread as one block: small pieces would cost a write and a hand-over each.
constexpr std::size_t kGatherSize = 512 * 1024;
// A gathered block goes to the file in writes of at most this size. The kernel caches each write in
// page-cache blocks of its size, and on a virtual machine that hands freed memory back to its host,
// fresh 512 KiB blocks often cost one to two extra seconds of system time per GiB; with 128 KiB
// writes that is rarer and smaller, for a few more system calls.
constexpr std::size_t kWriteSize = 128 * 1024;

const FreeNameChooser& noFreeName() {
  static const FreeNameChooser none = [](const std::string& taken) -> Result<std::string> {
    return fail(plainError("写入文件失败: " + taken + " 已存在"));
  };
  return none;
}

Err systemError(const std::string& what, int errnum) { return plainError(what + ": " + std::strerror(errnum)); }

// Creates the part file exclusively: a name another run holds (or an earlier run left) is passed over.
Result<std::pair<int, std::string>> createPartFile(const std::string& wanted, const FreeNameChooser& nextFree) {
  std::string path = wanted;
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{fd, path};
    if (errno != EEXIST) return fail(wrapError("创建文件失败", systemError("open " + path, errno)));
    auto next = nextFree(wanted);
    if (!next) return fail(next.error());
    path = std::move(*next);
  }
  return fail(plainError("创建文件失败: " + path + " 已存在"));
}

bool isSha1Hex(const std::string& text) {
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// A part file an interrupted run can pick up again: "<target>.part", with the content it is for in
// "<target>.part.info" ("<size> <sha1>"), locked while a run writes to it.
struct ResumablePart {
  int fd = -1;
  std::string path;
  std::int64_t offset = 0;  // bytes already there
};

std::string partInfoPath(const std::string& part) { return part + ".info"; }

std::string contentLine(const ExpectedContent& content) {
  return fmt::format("{} {}\n", content.size, text::lower(content.sha1));
}

std::string readInfo(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[128];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool writeInfo(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool whole = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return ::close(fd) == 0 && whole;
}

// Marks a part file as the one for this content, locked while this run writes it; false when another
// run holds it.
bool claimPart(int fd, const std::string& path, const std::string& contentLine) {
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && writeInfo(partInfoPath(path), contentLine);
}

// The part file an earlier run left for this target. None when there is none, another run holds it or
// it is not one of ours: the download then starts afresh (under a numbered name when the plain one is
// taken). A part of ours for other content starts over in place.
std::optional<ResumablePart> findResumablePart(const std::string& target, const ExpectedContent& expected) {
  ResumablePart part{.path = target + ".part"};
  part.fd = ::open(part.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (part.fd < 0) return std::nullopt;
  struct stat st {};
  const auto giveUp = [&] {
    ::close(part.fd);
    return std::nullopt;
  };
  if (::fstat(part.fd, &st) != 0 || !S_ISREG(st.st_mode)) return giveUp();
  const std::string info = readInfo(partInfoPath(part.path));
  part.offset = st.st_size;
  if (info.empty()) return giveUp();
  if (!claimPart(part.fd, part.path, contentLine(expected))) return giveUp();
  // Another run may have published this file (renamed it away) between the open and the lock.
  struct stat now {};
  if (::stat(part.path.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) return giveUp();
  if (info != contentLine(expected) || part.offset > expected.size) {
    if (::ftruncate(part.fd, 0) != 0) return giveUp();
    part.offset = 0;
  }
  if (::lseek(part.fd, 0, SEEK_END) < 0) return giveUp();
  return part;
}

// The local side of one download: the part file, the byte count and, when there is one to check
// against, the running SHA-1.
class Receiver {
 public:
  // contentLine, when given, is recorded beside a part file made under the plain name, for a later run
  // to resume it.
  Receiver(std::string partPath, const FreeNameChooser& nextFree, const DownloadEvents& events,
           std::string contentLine = {})
      : partPath_(std::move(partPath)), nextFree_(nextFree), events_(events), contentLine_(std::move(contentLine)) {}
  // The body goes straight to an open stream, which stays open; name is what messages call it.
  Receiver(int stream, std::string name, const DownloadEvents& events)
      : partPath_(std::move(name)), nextFree_(noFreeName()), events_(events), stream_(stream) {}
  // The body continues a part file of an earlier run, from its end.
  Receiver(const ResumablePart& part, const FreeNameChooser& nextFree, const DownloadEvents& events)
      : partPath_(part.path), nextFree_(nextFree), events_(events), recorded_(true), fd_(part.fd),
        total_(part.offset), resumedFrom_(part.offset) {}
  ~Receiver() {
    if (fd_ >= 0 && fd_ != stream_) ::close(fd_);
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Body bytes of an answer; the file is created with the first bytes of a 200 answer.
  Status accept(const ResponseHead& head, std::string_view chunk) {
    LVC_TRY(takeStatus(head.status));
    if (!opened_) LVC_TRY(open(wholeLength(head.contentLength)));
    pending_.append(chunk);
    if (pending_.size() >= kGatherSize) LVC_TRY(flush());
    if (events_.progress) events_.progress(total_ + static_cast<std::int64_t>(pending_.size()), length_);
    return nullptr;
  }
  // Writes the bytes still gathered; the body broke off or is complete.
  Status flush() {
    Status written = writeAll(pending_);
    pending_.clear();
    return written;
  }
  // A 200 answer without body bytes still makes an (empty) file.
  Status finish(const HttpResponse& response) {
    LVC_TRY(takeStatus(response.status));
    if (!opened_) LVC_TRY(open(wholeLength(response.contentLength)));
    LVC_TRY(flush());
    // A recorded part stays open, and so locked, until it is published: else another run could take it.
    if (fd_ == stream_ || recorded_) return nullptr;
    if (::close(std::exchange(fd_, -1)) != 0) return wrapError("写入文件失败", systemError("close", errno));
    return nullptr;
  }

  // The range to ask for: the rest of a resumed part file, else everything.
  std::string range() const { return resumedFrom_ > 0 ? fmt::format("bytes={}-", resumedFrom_) : std::string(); }
  // The bytes already in a resumed part file go into the running SHA-1 first.
  Status hashResumedBytes() {
    if (resumedFrom_ == 0) return nullptr;
    std::string block(kGatherSize, '\0');
    for (std::int64_t at = 0; at < resumedFrom_;) {
      const ssize_t n = ::pread(fd_, block.data(), std::min<std::int64_t>(block.size(), resumedFrom_ - at), at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return wrapError("读取文件失败", systemError("read " + partPath_, n < 0 ? errno : EIO));
      if (sha1_) sha1_->update({block.data(), static_cast<std::size_t>(n)});
      at += n;
    }
    return nullptr;
  }

  bool started() const { return opened_ || total_ > 0; }
  // The part file carries the record of its content (for resuming), to drop once it is published.
  bool recorded() const { return recorded_; }
  // The bytes are not the announced content: a resumed part must not be continued again.
  void markMismatch() { mismatched_ = true; }
  bool mismatched() const { return mismatched_; }
  std::int64_t total() const { return total_; }
  const std::string& partPath() const { return partPath_; }
  // Where the bytes that arrived are, for messages.
  std::string whereKept() const { return (stream_ >= 0 ? "已写到" : "保存在 ") + partPath_; }
  // Hashes the body from here on, for checking it against an announced SHA-1.
  void hashBody() { sha1_ = std::make_unique<BackgroundSha1>(); }
  std::string sha1() { return sha1_ ? sha1_->hex() : std::string(); }

  // A 5xx or 429 answer may pass: another attempt is worth it.
  static Err statusError(long status) {
    return errors::newAPI(fmt::format("下载失败，HTTP 状态码: {}", status),
                          {errors::withRetryable(isTransientStatus(status))});
  }

 private:
  // 200 for a whole body; 206 for the rest of a resumed part. A server that ignores the range sends
  // everything with 200: the part starts over.
  Status takeStatus(long status) {
    if (status == 206 && resumedFrom_ > 0) {
      statusTaken_ = true;
      return nullptr;
    }
    if (status != 200) return statusError(status);
    if (!statusTaken_ && resumedFrom_ > 0) LVC_TRY(startOver());
    statusTaken_ = true;
    return nullptr;
  }
  // The whole file's length, from the length of this answer's body.
  std::int64_t wholeLength(std::int64_t bodyLength) const {
    return bodyLength >= 0 && resumedFrom_ > 0 ? resumedFrom_ + bodyLength : bodyLength;
  }
  Status startOver() {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0) {
      return wrapError("写入文件失败", systemError("truncate " + partPath_, errno));
    }
    total_ = 0;
    resumedFrom_ = 0;
    if (sha1_) sha1_ = std::make_unique<BackgroundSha1>();
    return nullptr;
  }

  Status open(std::int64_t length) {
    opened_ = true;
    length_ = length;
    pending_.reserve(kGatherSize + kGatherSize / 8);  // room for the piece that fills it
    if (events_.started) events_.started(length);
    if (stream_ >= 0) {
      fd_ = stream_;
      return nullptr;
    }
    if (fd_ >= 0) return nullptr;  // a resumed part, open already
    const std::string plain = partPath_;
    auto part = createPartFile(partPath_, nextFree_);
    if (!part) return part.error();
    std::tie(fd_, partPath_) = std::move(*part);
    recorded_ = !contentLine_.empty() && partPath_ == plain && claimPart(fd_, partPath_, contentLine_);
    return nullptr;
  }

  Status writeAll(std::string_view chunk) {
    if (sha1_) sha1_->update(chunk);
    while (!chunk.empty()) {
      const ssize_t n = ::write(fd_, chunk.data(), std::min(chunk.size(), kWriteSize));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return wrapError("写入文件失败", systemError("write " + partPath_, errno));
      if (n == 0) return plainError("写入文件失败: 短写");
      chunk.remove_prefix(static_cast<std::size_t>(n));
      total_ += n;
    }
    return nullptr;
  }

  std::string partPath_;  // the part file; for a stream, what messages call it
  const FreeNameChooser& nextFree_;
  const DownloadEvents& events_;
  std::string contentLine_;
  bool recorded_ = false;
  bool opened_ = false;
  int fd_ = -1;
  int stream_ = -1;
  std::int64_t length_ = -1;
  std::int64_t total_ = 0;  // bytes written
  std::int64_t resumedFrom_ = 0;  // bytes of an earlier run the body continues
  bool statusTaken_ = false;
  bool mismatched_ = false;
  std::string pending_;     // bytes received, not yet written
  std::unique_ptr<BackgroundSha1> sha1_;
};

// rename that fails with EEXIST instead of replacing; a file system without the no-replace flag gets
// the same from a hard link.
bool renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// Gives the finished part file the target's name without replacing a file that appeared there while
// the body arrived: the next free name is taken instead.
Result<std::string> publish(const std::string& part, const std::string& wanted, const FreeNameChooser& nextFree) {
  std::string target = wanted;
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    if (renameNoReplace(part, target)) return target;
    if (errno != EEXIST) return fail(wrapError("写入文件失败", systemError("rename " + part + " to " + target, errno)));
    auto next = nextFree(wanted);
    if (!next) return fail(next.error());
    target = std::move(*next);
  }
  return fail(plainError("写入文件失败: " + target + " 已存在"));
}

// A transport failure before any byte arrived is a failed request; after that the transfer broke off.
Err transferError(const Err& cause, const Receiver& receiver) {
  if (!receiver.started()) {
    return errors::newAPI("下载请求失败: " + errorText(cause), {errors::withRetryable(true), errors::withCause(cause)});
  }
  return errors::newAPI(fmt::format("下载中断: {} (已下载 {} 字节，{})", errorText(cause), receiver.total(),
                                    receiver.whereKept()),
                        {errors::withRetryable(true), errors::withCause(cause)});
}

// The body that arrived is not the content the service announced: a cut-off body without a length,
// an error page sent with status 200, or altered bytes. The part file is kept for a look.
Status checkContent(Receiver& receiver, const ExpectedContent& expected) {
  auto mismatch = [&](const std::string& what) {
    receiver.markMismatch();
    return errors::newAPI(fmt::format("下载内容与服务端不一致: {} ({})", what, receiver.whereKept()),
                          {errors::withRetryable(true)});
  };
  if (expected.size >= 0 && receiver.total() != expected.size) {
    return mismatch(fmt::format("收到 {} 字节，应为 {} 字节", receiver.total(), expected.size));
  }
  if (!isSha1Hex(expected.sha1)) return nullptr;
  const std::string got = receiver.sha1();
  const std::string want = text::lower(expected.sha1);
  if (got != want) return mismatch(fmt::format("SHA-1 为 {}，应为 {}", got, want));
  return nullptr;
}

// The whole body into receiver, checked against what the service announced.
Status receive(const HttpOptions& options, const std::string& address, Receiver& receiver,
               const ExpectedContent& expected) {
  if (isSha1Hex(expected.sha1)) receiver.hashBody();
  LVC_TRY(receiver.hashResumedBytes());
  // An earlier run got every byte but stopped before the file took its name: nothing to ask for.
  if (!receiver.range().empty() && receiver.total() == expected.size) return checkContent(receiver, expected);
  HttpClient http(options);
  Err local;
  HttpRequest request{"GET", address};
  if (const std::string range = receiver.range(); !range.empty()) request.headers.emplace_back("Range", range);
  auto response = http.sendToSink(request, [&](const ResponseHead& head, std::string_view chunk) {
    local = receiver.accept(head, chunk);
    return local;
  });
  if (!response) {
    if (local) return local;
    // What arrived before the break stays in the part file; a failure to write it shows in the count.
    (void)receiver.flush();
    return transferError(response.error(), receiver);
  }
  if (Err e = receiver.finish(*response)) return e;
  return checkContent(receiver, expected);
}

// The finished part file takes the target's place: replacing what is there, or under the first free
// name. Its content record goes with it.
Result<std::string> publishPart(const Receiver& receiver, const std::string& target, const FreeNameChooser& nextFree,
                                ExistingTarget existing) {
  const std::string& part = receiver.partPath();
  Result<std::string> saved = target;
  if (existing == ExistingTarget::Replace) {
    if (::rename(part.c_str(), target.c_str()) != 0) {
      saved = fail(wrapError("写入文件失败", systemError("rename " + part + " to " + target, errno)));
    }
  } else {
    saved = publish(part, target, nextFree);
  }
  if (saved && receiver.recorded()) ::unlink(partInfoPath(part).c_str());
  return saved;
}

// A failed download: a part whose bytes are not the announced content is kept for a look but never
// resumed; a resumed part that gained nothing and held nothing goes.
void afterFailure(const Receiver& receiver, const std::optional<ResumablePart>& resumed) {
  if (!receiver.recorded()) return;
  if (receiver.mismatched()) ::unlink(partInfoPath(receiver.partPath()).c_str());
  if (resumed && resumed->offset == 0 && receiver.total() == 0) {
    ::unlink(receiver.partPath().c_str());
    ::unlink(partInfoPath(receiver.partPath()).c_str());
  }
}

}  // namespace

Result<SavedDownload> downloadToFile(const HttpOptions& http, const std::string& address, const std::string& target,
                                     const ExpectedContent& expected, const FreeNameChooser& nextFree,
                                     const DownloadEvents& events, ExistingTarget existing) {
  const bool resumable = expected.size >= 0 && isSha1Hex(expected.sha1);
  const std::optional<ResumablePart> resumed = resumable ? findResumablePart(target, expected) : std::nullopt;
  std::optional<Receiver> receiver;
  if (resumed) {
    receiver.emplace(*resumed, nextFree, events);
  } else {
    receiver.emplace(target + ".part", nextFree, events, resumable ? contentLine(expected) : std::string());
  }
  if (Err e = receive(http, address, *receiver, expected)) {
    afterFailure(*receiver, resumed);
    return fail(e);
  }
  auto saved = publishPart(*receiver, target, nextFree, existing);
  if (!saved) return fail(saved.error());
  return SavedDownload{*saved, receiver->total()};
}

Result<std::int64_t> downloadToStream(const HttpOptions& http, const std::string& address, int stream,
                                      const std::string& name, const ExpectedContent& expected,
                                      const DownloadEvents& events) {
  Receiver receiver(stream, name, events);
  if (Err e = receive(http, address, receiver, expected)) return fail(e);
  return receiver.total();
}

}  // namespace lvc::velora
