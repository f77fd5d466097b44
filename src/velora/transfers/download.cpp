#include "velora/transfers/download.hpp"

#include <fcntl.h>
#include <stdio.h>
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

// The local side of one download: the part file, the byte count and, when there is one to check
// against, the running SHA-1.
class Receiver {
 public:
  Receiver(std::string partPath, const FreeNameChooser& nextFree, const DownloadEvents& events)
      : partPath_(std::move(partPath)), nextFree_(nextFree), events_(events) {}
  // The body goes straight to an open stream, which stays open; name is what messages call it.
  Receiver(int stream, std::string name, const DownloadEvents& events)
      : partPath_(std::move(name)), nextFree_(noFreeName()), events_(events), stream_(stream) {}
  ~Receiver() {
    if (fd_ >= 0 && fd_ != stream_) ::close(fd_);
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Body bytes of an answer; the file is created with the first bytes of a 200 answer.
  Status accept(const ResponseHead& head, std::string_view chunk) {
    if (head.status != 200) return statusError(head.status);
    if (fd_ < 0) LVC_TRY(open(head.contentLength));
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
    if (response.status != 200) return statusError(response.status);
    if (fd_ < 0) LVC_TRY(open(response.contentLength));
    LVC_TRY(flush());
    if (fd_ == stream_) return nullptr;
    if (::close(std::exchange(fd_, -1)) != 0) return wrapError("写入文件失败", systemError("close", errno));
    return nullptr;
  }

  bool started() const { return fd_ >= 0 || total_ > 0; }
  std::int64_t total() const { return total_; }
  const std::string& partPath() const { return partPath_; }
  // Where the bytes that arrived are, for messages.
  std::string whereKept() const { return (stream_ >= 0 ? "已写到" : "保存在 ") + partPath_; }
  // Hashes the body from here on, for checking it against an announced SHA-1.
  void hashBody() { sha1_ = std::make_unique<BackgroundSha1>(); }
  std::string sha1() { return sha1_ ? sha1_->hex() : std::string(); }

  static Err statusError(long status) { return errors::newAPI(fmt::format("下载失败，HTTP 状态码: {}", status)); }

 private:
  Status open(std::int64_t length) {
    length_ = length;
    pending_.reserve(kGatherSize + kGatherSize / 8);  // room for the piece that fills it
    if (events_.started) events_.started(length);
    if (stream_ >= 0) {
      fd_ = stream_;
      return nullptr;
    }
    auto part = createPartFile(partPath_, nextFree_);
    if (!part) return part.error();
    std::tie(fd_, partPath_) = std::move(*part);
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
  int fd_ = -1;
  int stream_ = -1;
  std::int64_t length_ = -1;
  std::int64_t total_ = 0;  // bytes written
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
  HttpClient http(options);
  Err local;
  auto response = http.sendToSink({"GET", address}, [&](const ResponseHead& head, std::string_view chunk) {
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

}  // namespace

Result<SavedDownload> downloadToFile(const HttpOptions& http, const std::string& address, const std::string& target,
                                     const ExpectedContent& expected, const FreeNameChooser& nextFree,
                                     const DownloadEvents& events) {
  Receiver receiver(target + ".part", nextFree, events);
  if (Err e = receive(http, address, receiver, expected)) return fail(e);
  auto saved = publish(receiver.partPath(), target, nextFree);
  if (!saved) return fail(saved.error());
  return SavedDownload{*saved, receiver.total()};
}

Result<std::int64_t> downloadToStream(const HttpOptions& http, const std::string& address, int stream,
                                      const std::string& name, const ExpectedContent& expected,
                                      const DownloadEvents& events) {
  Receiver receiver(stream, name, events);
  if (Err e = receive(http, address, receiver, expected)) return fail(e);
  return receiver.total();
}

}  // namespace lvc::velora
