/*
 * Downloads a URL into a uniquely named output file. The body is streamed into a sibling part
 * file, which is renamed into place only after the whole answer has arrived. downloadFile resolves
 * the target and part names, then hands chunks from the HTTP client to a Receiver. The Receiver
 * opens the part file on the first chunk of a 200 answer, writes each chunk in full and prints
 * throttled progress to the command's error stream. Errors raised locally by the Receiver are
 * returned unchanged. Transport failures become retryable API errors that say whether any bytes
 * arrived and where they are kept.
 */
#include "app/download.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>

#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "velora/clients.hpp"
#include "velora/http_client.hpp"

namespace lvc::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Minimum gap between two progress lines; lastReport_ starts at construction, so the first line
// can appear 500 ms after the Receiver is built.
constexpr auto kReportInterval = std::chrono::milliseconds(500);

Err systemError(const std::string& what, int errnum) { return plainError(what + ": " + std::strerror(errnum)); }

// The local side of one download: the partial file, the byte count and the progress lines.
class Receiver {
 public:
  Receiver(io::Writer& messages, std::string partPath) : messages_(messages), partPath_(std::move(partPath)) {}
  // Closes a descriptor still open when the transfer failed before finish; the part file itself
  // stays on disk.
  ~Receiver() {
    if (fd_ >= 0) ::close(fd_);
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Body bytes of an answer; the file is created with the first bytes of a 200 answer.
  Status accept(const velora::ResponseHead& head, std::string_view chunk) {
    // A non-200 answer is refused at its first chunk, before any file is created, so an error body
    // never lands in the part file.
    if (head.status != 200) return statusError(head.status);
    if (fd_ < 0) {
      if (Err e = open(head.contentLength)) return e;
    }
    if (Err e = writeAll(chunk)) return e;
    report();
    return nullptr;
  }
  // A 200 answer without body bytes still makes an (empty) file.
  Status finish(const velora::HttpResponse& response) {
    if (response.status != 200) return statusError(response.status);
    if (fd_ < 0) {
      if (Err e = open(response.contentLength)) return e;
    }
    // std::exchange clears fd_ before the close result is checked, so the destructor never closes
    // the same descriptor again, even after a failed close.
    if (::close(std::exchange(fd_, -1)) != 0) return wrapError("写入文件失败", systemError("close", errno));
    return nullptr;
  }

  // True once the file exists, even when empty, or once bytes have been counted; transferError
  // uses this to tell a failed request from a broken transfer.
  bool started() const { return fd_ >= 0 || total_ > 0; }
  std::int64_t total() const { return total_; }
  const std::string& partPath() const { return partPath_; }

  static Err statusError(long status) { return errors::NewAPI(fmt::format("下载失败，HTTP 状态码: {}", status)); }

 private:
  Status open(std::int64_t length) {
    length_ = length;
    if (length > 0) (void)messages_.write(fmt::format("文件大小: {}\n", cmdkit::formatSize(length)));
    // O_CLOEXEC keeps the descriptor out of any child process; the 0666 mode is still narrowed by
    // the umask.
    fd_ = ::open(partPath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return wrapError("创建文件失败", systemError("open " + partPath_, errno));
    return nullptr;
  }

  Status writeAll(std::string_view chunk) {
    while (!chunk.empty()) {
      const ssize_t n = ::write(fd_, chunk.data(), chunk.size());
      // A write interrupted by a signal is retried, and a partial write loops until the rest of
      // the chunk is written.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return wrapError("写入文件失败", systemError("write " + partPath_, errno));
      // A zero return would otherwise loop forever, so it is reported as a short write.
      if (n == 0) return plainError("写入文件失败: 短写");
      chunk.remove_prefix(static_cast<std::size_t>(n));
      total_ += n;
    }
    return nullptr;
  }

  void report() {
    const auto now = Clock::now();
    const auto elapsed = now - lastReport_;
    if (elapsed < kReportInterval) return;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // Speed is the bytes received since the previous line divided by the real elapsed time: 3 MB
    // in 0.6 s gives 5 MB/s. The elapsed time is at least 500 ms here, so the division is never by
    // zero.
    const auto speed = static_cast<std::int64_t>(static_cast<double>(total_ - lastTotal_) / seconds);
    lastReport_ = now;
    lastTotal_ = total_;
    // With an unknown (-1) or zero length there is no percentage, only the byte count.
    if (length_ <= 0) {
      (void)messages_.write(
          fmt::format("已下载: {}  速度: {}/s\n", cmdkit::formatSize(total_), cmdkit::formatSize(speed)));
    } else {
      (void)messages_.write(fmt::format("下载进度: {} / {} ({:.1f}%) 速度: {}/s\n", cmdkit::formatSize(total_),
                                        cmdkit::formatSize(length_),
                                        static_cast<double>(total_) / static_cast<double>(length_) * 100,
                                        cmdkit::formatSize(speed)));
    }
  }

  io::Writer& messages_;
  std::string partPath_;
  int fd_ = -1;
  std::int64_t length_ = -1;
  std::int64_t total_ = 0;
  std::int64_t lastTotal_ = 0;
  Clock::time_point lastReport_ = Clock::now();
};

// Gives the finished part file the target's name without replacing a file that appeared there while
// the body arrived: the next free name is taken instead.
Result<std::string> publish(const std::string& part, std::string target) {
  // Up to 100 names are tried; each EEXIST asks generateUniquePath for the next free name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    // Where the no-replace flag is unsupported, a plain rename is used instead, and it does
    // replace an existing target.
    if (errno == EINVAL || errno == ENOSYS) {  // a file system without the no-replace flag
      if (::rename(part.c_str(), target.c_str()) == 0) return target;
    }
    if (errno != EEXIST) return fail(wrapError("写入文件失败", systemError("rename " + part + " to " + target, errno)));
    auto next = cmdkit::generateUniquePath(target);
    if (!next) return fail(next.error());
    target = *next;
  }
  return fail(plainError("写入文件失败: " + target + " 已存在"));
}

Result<std::string> absolutePath(const std::string& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) return fail(wrapError("解析输出路径失败", plainError(ec.message())));
  return abs.string();
}

// A transport failure before any byte arrived is a failed request; after that the transfer broke off.
Err transferError(const Err& cause, const Receiver& receiver) {
  if (!receiver.started()) {
    return errors::NewAPI("下载请求失败: " + errorText(cause), {errors::WithRetryable(true), errors::WithCause(cause)});
  }
  return errors::NewAPI(fmt::format("下载中断: {} (已下载 {} 保存在 {})", errorText(cause),
                                    cmdkit::formatSize(receiver.total()), receiver.partPath()),
                        {errors::WithRetryable(true), errors::WithCause(cause)});
}

}  // namespace

Status downloadFile(cli::Command& cmd, const std::string& address, const std::string& outputPath) {
  // The path is made absolute first, so the unique name and the directory creation both work on
  // the same full path.
  auto output = absolutePath(outputPath);
  if (!output) return output.error();
  auto target = cmdkit::generateUniquePath(*output);
  if (!target) return target.error();
  std::error_code ec;
  fs::create_directories(fs::path(*target).parent_path(), ec);
  if (ec) return wrapError("创建输出目录失败", plainError(ec.message()));
  // A part file left by an earlier broken run is kept: this run takes the next free name.
  auto part = cmdkit::generateUniquePath(*target + ".part");
  if (!part) return part.error();

  io::Writer& messages = cmd.err();
  (void)messages.write("开始下载: " + address + "\n");
  velora::HttpClient http(velora::defaultHttpOptions());
  Receiver receiver(messages, *part);
  Err local;
  // The sink's error is also kept in local, so that a stop caused by the local side (a bad status
  // or a file error) is reported as that error rather than as a transport failure.
  auto response = http.sendToSink({"GET", address}, [&](const velora::ResponseHead& head, std::string_view chunk) {
    local = receiver.accept(head, chunk);
    return local;
  });
  if (!response) {
    if (local) return local;
    return transferError(response.error(), receiver);
  }
  // finish also refuses a non-200 status when no chunk arrived, and creates an empty file for an
  // empty 200 body.
  if (Err e = receiver.finish(*response)) return e;
  // The saved name can differ from target if a file appeared there in the meantime; the completion
  // message prints the name actually used.
  auto saved = publish(*part, *target);
  if (!saved) return saved.error();
  (void)messages.write(fmt::format("下载完成: {} ({})\n", *saved, cmdkit::formatSize(receiver.total())));
  return nullptr;
}

}  // namespace lvc::app
