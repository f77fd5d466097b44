/*
 * Downloads one address into a file with retries. Each attempt builds a fresh HTTP client and a
 * Destination, which opens the file once a 200 answer's body arrives, writes each chunk against
 * the byte limit and reports progress through a ProgressWriter. Transport failures are wrapped in
 * TransferFailure, and isRetriable looks for that wrapper holding a transient text. Success, any
 * other failure or a cancellation ends the loop; between attempts the pause grows by retryDelay
 * and the partial file is removed.
 */
#include "upgrade/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <thread>
#include <utility>

#include "errors/canceled.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"
#include "upgrade/release_client.hpp"
#include "velora/transport/http_client.hpp"

namespace lvc::upgrade {
namespace {

using Clock = std::chrono::steady_clock;

// The network broke the transfer off: the one kind of failure worth another attempt.
class TransferFailure final : public ErrorNode {
 public:
  explicit TransferFailure(Err cause) : cause_(std::move(cause)) {}
  std::string text() const override { return "下载失败: " + errorText(cause_); }
  std::shared_ptr<const ErrorNode> cause() const override { return cause_; }

 private:
  Err cause_;
};

// The transport's texts for passing failures: the classic ones, and how libcurl and our transport word
// a refused connection, a time-out or an answer cut off before its end.
constexpr std::array kTransientTexts = {"connection reset", "connection refused", "timeout",     "temporary failure",
                                        "eof",              "couldn't connect",   "timed out",   "stalled",
                                        "transfer closed",  "partial file",       "empty reply"};

Err systemError(const std::string& what, int errnum) { return plainError(what + ": " + std::strerror(errnum)); }

// Reports at most once per interval, and once more at the end with the final counts.
class ProgressWriter {
 public:
  // callback_ refers to the config's function rather than copying it, so the DownloadConfig must
  // outlive the writer; Destination holds the config by reference too.
  ProgressWriter(const DownloadConfig& config, std::int64_t total)
      : callback_(config.onProgress), interval_(config.progressInterval), total_(total) {}
  // The destructor sends the final counts whether the attempt succeeded or failed, as long as a
  // callback is set.
  ~ProgressWriter() {
    if (callback_) callback_(downloaded_, total_);
  }
  ProgressWriter(const ProgressWriter&) = delete;
  ProgressWriter& operator=(const ProgressWriter&) = delete;

  void wrote(std::size_t n) {
    downloaded_ += static_cast<std::int64_t>(n);
    if (!callback_ || Clock::now() - last_ < interval_) return;
    callback_(downloaded_, total_);
    last_ = Clock::now();
  }

 private:
  const std::function<void(std::int64_t, std::int64_t)>& callback_;
  std::chrono::milliseconds interval_;
  std::int64_t total_;
  std::int64_t downloaded_ = 0;
  Clock::time_point last_ = Clock::now();
};

// The destination file of one attempt, created (or truncated) when the first bytes of a 200 answer arrive.
class Destination {
 public:
  Destination(std::string path, const DownloadConfig& config)
      : path_(std::move(path)), config_(config), limit_(config.maxBytes > 0 ? config.maxBytes : kMaxAssetBytes) {}
  ~Destination() {
    progress_.reset();
    if (fd_ >= 0) ::close(fd_);
  }
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  Status open(std::int64_t total) {
    // open is called for every chunk and once more after the transfer, and does nothing once the
    // file is open. The file is created at most once per attempt, and an empty 200 body still gets
    // an empty file through the call at the end of attempt.
    if (fd_ >= 0) return nullptr;
    // An announced length above the limit fails before any byte is written; an unknown length
    // passes here and write enforces the limit.
    if (total > limit_) return tooLong();
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) return wrapError("创建文件失败", systemError("open " + path_, errno));
    progress_.emplace(config_, total);
    return nullptr;
  }

  Status write(std::string_view chunk) {
    // The check comes before writing, so a chunk that would cross the limit writes none of its
    // bytes: with limit 100 and 90 written, a 20-byte chunk fails and the file keeps 90.
    if (written_ + static_cast<std::int64_t>(chunk.size()) > limit_) return tooLong();
    while (!chunk.empty()) {
      const ssize_t n = ::write(fd_, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return wrapError("写入文件失败", systemError("write " + path_, n < 0 ? errno : EIO));
      chunk.remove_prefix(static_cast<std::size_t>(n));
      written_ += n;
      progress_->wrote(static_cast<std::size_t>(n));
    }
    return nullptr;
  }

  Status close() {
    // Progress is reset first so its final report runs before the descriptor closes; the exchange
    // leaves fd_ at -1 so the destructor does not close it again.
    progress_.reset();
    if (::close(std::exchange(fd_, -1)) != 0) return wrapError("写入文件失败", systemError("close " + path_, errno));
    return nullptr;
  }

  std::int64_t written() const { return written_; }

 private:
  Err tooLong() const { return plainError(fmt::format("下载失败: 内容超过 {} 字节", limit_)); }

  std::string path_;
  const DownloadConfig& config_;
  std::int64_t limit_;
  int fd_ = -1;
  std::int64_t written_ = 0;
  std::optional<ProgressWriter> progress_;
};

Err statusError(long status, const std::string& url) {
  return plainError(fmt::format("下载失败 (HTTP {}): {}", status, velora::displayAddress(url)));
}

Result<std::int64_t> attempt(const std::string& url, const std::string& dest, const DownloadConfig& config) {
  velora::HttpOptions options{.cancelled = config.cancelled};
  if (config.timeout.count() > 0) options.totalTimeout = config.timeout;
  velora::HttpClient http(std::move(options));
  Destination file(dest, config);
  auto sink = [&](const velora::ResponseHead& head, std::string_view chunk) -> Status {
    if (head.status != 200) return statusError(head.status, url);
    LVC_TRY(file.open(head.contentLength));
    return file.write(chunk);
  };
  velora::HttpRequest request{.method = "GET", .url = url, .headers = {{"User-Agent", kUserAgent}}};
  // local keeps the sink's own failure. When sendToSink fails because the sink stopped it, that
  // error is returned as it is rather than wrapped as a retriable TransferFailure.
  Err local;
  auto response = http.sendToSink(request, [&](const velora::ResponseHead& head, std::string_view chunk) {
    local = sink(head, chunk);
    return local;
  });
  if (!response) return fail(local ? local : std::make_shared<TransferFailure>(response.error()));
  if (response->status != 200) return fail(statusError(response->status, url));
  if (Err e = file.open(response->contentLength)) return fail(e);
  if (Err e = file.close()) return fail(e);
  return file.written();
}

// Sleeps in slices of at most 50 ms, so a cancellation is noticed within about that time; the
// final check catches one that came during the last slice.
bool sleepWatching(const std::function<bool()>& cancelled, std::chrono::milliseconds delay) {
  const auto end = Clock::now() + delay;
  while (Clock::now() < end) {
    if (cancelled && cancelled()) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), end - Clock::now()));
  }
  return !(cancelled && cancelled());
}

}  // namespace

// Attempt 1 gives 1000 << 0 = 1 s and attempt 3 gives 4 s. The shift stops at 5, which would be 32
// s, and the cap makes that 30 s, so attempt 6 and later all wait 30 s.
std::chrono::milliseconds retryDelay(int attempt) {
  if (attempt <= 0) return std::chrono::milliseconds(0);
  const int shift = std::min(attempt - 1, 5);
  return std::min(std::chrono::milliseconds(1000LL << shift), std::chrono::milliseconds(30000));
}

bool isRetriable(const Err& failure) {
  const auto* transfer = findError<TransferFailure>(failure);
  if (transfer == nullptr) return false;
  const std::string lowered = text::lower(transfer->text());
  return std::any_of(kTransientTexts.begin(), kTransientTexts.end(),
                     [&](const char* t) { return lowered.find(t) != std::string::npos; });
}

Result<std::int64_t> downloadWithConfig(const std::string& url, const std::string& dest, DownloadConfig config) {
  const std::string dir = std::filesystem::path(dest).parent_path().string();
  if (!dir.empty()) {
    if (Err e = platform::makeDirs(dir, 0755)) return fail(wrapError("创建目录失败", e));
  }
  const auto isCancelled = [&] { return config.cancelled && config.cancelled(); };
  const Pause pause = config.pause ? config.pause : [&](std::chrono::milliseconds d) {
    return sleepWatching(config.cancelled, d);
  };
  const int attempts = std::max(config.maxAttempts, 1);
  Err last;
  for (int i = 0; i < attempts; ++i) {
    if (i > 0 && !pause(retryDelay(i))) return fail(canceledError());
    auto written = attempt(url, dest, config);
    if (written) return written;
    // A cancellation takes precedence over the attempt's own error, even one that would not be
    // retried.
    if (isCancelled()) return fail(canceledError());
    if (!isRetriable(written.error())) return written;
    std::error_code ignored;
    // Only retriable failures remove the partial file; a final failure returns with what the
    // attempt wrote left in place.
    std::filesystem::remove(dest, ignored);
    last = written.error();
  }
  return fail(wrapWithText(fmt::format("下载失败 (重试 {} 次后): {}", attempts, errorText(last)), last));
}

std::int64_t assetLimit(std::int64_t announced) {
  return announced > 0 ? std::min(announced, kMaxAssetBytes) : kMaxAssetBytes;
}

Result<std::int64_t> download(const std::string& url, const std::string& dest, std::int64_t maxBytes) {
  return downloadWithConfig(url, dest, DownloadConfig{.maxBytes = maxBytes});
}

Result<std::int64_t> downloadWithProgress(std::function<bool()> cancelled, const std::string& url,
                                          const std::string& dest, std::int64_t maxBytes,
                                          const PercentProgress& progress) {
  DownloadConfig config{.maxBytes = maxBytes, .cancelled = std::move(cancelled)};
  // The percent is computed only when total is positive, so an unknown length (-1) or zero never
  // reaches the division.
  config.onProgress = [&progress](std::int64_t done, std::int64_t total) {
    if (progress && total > 0) progress(done, total, static_cast<double>(done) / static_cast<double>(total) * 100.0);
  };
  return downloadWithConfig(url, dest, std::move(config));
}

std::string progressBar(double percent) {
  // A percent of 47 gives 47/100*20 = 9.4, truncated to 9 filled cells; values below 0 or above
  // 100 clamp to 0 and 20.
  const int filled = std::clamp(static_cast<int>(percent / 100.0 * 20.0), 0, 20);
  std::string bar;
  for (int i = 0; i < 20; ++i) bar += i < filled ? "█" : "░";
  return bar;
}

}  // namespace lvc::upgrade
