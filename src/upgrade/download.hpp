#pragma once
// Release assets from an address to a local file: a few attempts with a growing pause for transient
// network failures, progress while the body arrives, and an end on cancellation.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "errors/err.hpp"

namespace lvc::upgrade {

// The most any release asset may hold, whatever its release says: an answer that would not end stops here.
inline constexpr std::int64_t kMaxAssetBytes = std::int64_t{256} << 20;

// The limit of a download of an asset whose release announces `announced` bytes (0 or less: unknown):
// that size, and never above kMaxAssetBytes.
std::int64_t assetLimit(std::int64_t announced);

// Waits for the given time; false when the run was cancelled meanwhile.
using Pause = std::function<bool(std::chrono::milliseconds)>;

struct DownloadConfig {
  int maxAttempts = 3;  // 0 or less counts as 1
  // Limit of one attempt, connection to last byte; 0 or less: none.
  std::chrono::seconds timeout{600};
  // The most bytes the answer may hold: a longer one (announced or sent) fails at once, without a retry;
  // 0 or less: kMaxAssetBytes.
  std::int64_t maxBytes = 0;
  // Bytes written so far and the announced length (-1 when unknown).
  std::function<void(std::int64_t downloaded, std::int64_t total)> onProgress;
  std::chrono::milliseconds progressInterval{200};
  // The run's cancellation; null: never cancelled.
  std::function<bool()> cancelled;
  // How the pause before a retry is waited; null: sleeping while watching `cancelled`.
  Pause pause;
};

// 1 s before the second attempt, 2 s before the third, doubling up to 30 s.
std::chrono::milliseconds retryDelay(int attempt);
// A transport failure that may pass: a time-out, a reset or refused connection, a cut-off answer, a
// temporary name lookup failure. Answers with a bad status and file failures are final.
bool isRetriable(const Err& failure);

// Creates the destination's folder (0755) and downloads into it. A failed attempt that may be retried
// removes what it wrote; after the last one: "下载失败 (重试 N 次后): <last failure>". Each attempt fails
// with "下载失败 (HTTP <status>): <address>" for a status other than 200, "下载失败: <cause>" when
// the transfer broke, and "下载失败: 内容超过 N 字节" past maxBytes. A cancellation ends it with
// "context canceled".
Result<std::int64_t> downloadWithConfig(const std::string& url, const std::string& dest, DownloadConfig config);
// Default settings with maxBytes, no progress, no cancellation.
Result<std::int64_t> download(const std::string& url, const std::string& dest, std::int64_t maxBytes);
// Progress (downloaded, total, percent) only while the total is known.
using PercentProgress = std::function<void(std::int64_t downloaded, std::int64_t total, double percent)>;
Result<std::int64_t> downloadWithProgress(std::function<bool()> cancelled, const std::string& url,
                                          const std::string& dest, std::int64_t maxBytes,
                                          const PercentProgress& progress);

// A bar of 20 cells: "█" for each whole 5 percent, "░" for the rest.
std::string progressBar(double percent);

}  // namespace lvc::upgrade
