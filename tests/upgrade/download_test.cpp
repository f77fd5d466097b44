/*
 * Tests drive the downloader against a local release server that can reset connections, answer
 * with errors or stream without end. They check the retry schedule through a recording pause hook,
 * final error texts, cancellation, the byte limit and progress reports, and pin the helpers
 * assetLimit, progressBar, retryDelay and isRetriable.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/refusing_port.hpp"
#include "support/release_server.hpp"
#include "support/test_support.hpp"
#include "upgrade/download.hpp"

namespace lvc::upgrade {
namespace {

using namespace std::chrono_literals;
using testsupport::ReleaseServer;

class DownloadTest : public ::testing::Test {
 protected:
  // Every test depends on a bound server port, a scratch folder and the 100000-byte answer
  // registered here for the one served path.
  void SetUp() override {
    ASSERT_NE(server_.port(), 0);
    ASSERT_FALSE(dir_.path().empty());
    server_.answer("/a.tar.gz", {200, content_});
  }
  // Settings whose pauses are recorded instead of waited.
  DownloadConfig recording() {
    DownloadConfig config;
    // Returning true lets the retry go on; the durations are kept so tests can compare the exact
    // schedule without waiting.
    config.pause = [this](std::chrono::milliseconds d) {
      pauses_.push_back(d);
      return true;
    };
    return config;
  }
  // The sub folder is not made by SetUp, so a successful download has to create the destination's
  // parent itself.
  std::string dest() const { return dir_.path() + "/sub/a.tar.gz"; }

  const std::string content_ = std::string(100000, 'z');
  ReleaseServer server_;
  testsupport::TempDir dir_{"lvc-download"};
  std::vector<std::chrono::milliseconds> pauses_;
};

TEST_F(DownloadTest, ResetTransfersAreRetriedAfterOneThenTwoSeconds) {
  // Two resets followed by a good answer give three requests, with pauses that follow retryDelay
  // for attempts one and two.
  server_.resetNext("/a.tar.gz", 2);
  auto written = downloadWithConfig(server_.url("/a.tar.gz"), dest(), recording());
  ASSERT_TRUE(written) << errorText(written.error());
  EXPECT_EQ(*written, static_cast<std::int64_t>(content_.size()));
  EXPECT_EQ(testsupport::readAll(dest()), content_);
  EXPECT_EQ(pauses_, (std::vector<std::chrono::milliseconds>{1s, 2s}));
  EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(DownloadTest, DefaultPauseWaitsAndTheRetrySucceeds) {
  server_.resetNext("/a.tar.gz", 1);
  auto written = download(server_.url("/a.tar.gz"), dest(), assetLimit(0));
  ASSERT_TRUE(written) << errorText(written.error());
  EXPECT_EQ(testsupport::readAll(dest()), content_);
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(DownloadTest, ThreeResetsEndWithTheRetryMessageAndNoFile) {
  // Three resets use up the default attempts, so only two pauses fall between the three tries, and
  // the final error wraps the last transfer error with the attempt count.
  server_.resetNext("/a.tar.gz", 3);
  auto written = downloadWithConfig(server_.url("/a.tar.gz"), dest(), recording());
  ASSERT_FALSE(written);
  EXPECT_EQ(errorText(written.error()).rfind("下载失败 (重试 3 次后): 下载失败: ", 0), 0u) << errorText(written.error());
  EXPECT_FALSE(std::filesystem::exists(dest()));
  EXPECT_EQ(pauses_.size(), 2u);
}

TEST_F(DownloadTest, ErrorStatusIsFinal) {
  // A 404 is not retried, so one request and no pause; the query string is left out of the
  // reported address.
  auto written = downloadWithConfig(server_.url("/missing.tar.gz?X-Sig=secret"), dest(), recording());
  ASSERT_FALSE(written);
  EXPECT_EQ(errorText(written.error()), "下载失败 (HTTP 404): " + server_.url("/missing.tar.gz"));
  EXPECT_TRUE(pauses_.empty());
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(DownloadTest, RefusedConnectionIsRetriedAsOftenAsConfigured) {
  testsupport::RefusingPort refusing;
  DownloadConfig config = recording();
  config.maxAttempts = 0;  // counts as one
  auto once = downloadWithConfig(refusing.url() + "/a", dest(), config);
  ASSERT_FALSE(once);
  EXPECT_TRUE(pauses_.empty());
  EXPECT_EQ(errorText(once.error()).rfind("下载失败 (重试 1 次后): 下载失败: ", 0), 0u) << errorText(once.error());
}

TEST_F(DownloadTest, CancellationDuringThePauseEndsAtOnce) {
  server_.resetNext("/a.tar.gz", 1);
  DownloadConfig config;
  // The pause hook returning false acts as cancellation, ending the run after the first reset
  // without a second request.
  config.pause = [](std::chrono::milliseconds) { return false; };
  auto written = downloadWithConfig(server_.url("/a.tar.gz"), dest(), config);
  ASSERT_FALSE(written);
  EXPECT_EQ(errorText(written.error()), "context canceled");
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(DownloadTest, CancelledRunSendsNothingFurther) {
  DownloadConfig config = recording();
  config.cancelled = [] { return true; };
  auto written = downloadWithConfig(server_.url("/a.tar.gz"), dest(), config);
  ASSERT_FALSE(written);
  EXPECT_EQ(errorText(written.error()), "context canceled");
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(DownloadTest, ProgressEndsWithTheFinishedCountsWhenTheLengthIsKnown) {
  std::vector<double> percents;
  std::int64_t lastDone = 0;
  auto written = downloadWithProgress(nullptr, server_.url("/a.tar.gz"), dest(), assetLimit(0),
                                      [&](std::int64_t done, std::int64_t total, double percent) {
                                        EXPECT_EQ(total, static_cast<std::int64_t>(content_.size()));
                                        lastDone = done;
                                        percents.push_back(percent);
                                      });
  ASSERT_TRUE(written);
  ASSERT_FALSE(percents.empty());
  // With the total known, the last progress call reports full completion and a done count equal to
  // the bytes written.
  EXPECT_EQ(percents.back(), 100.0);
  EXPECT_EQ(lastDone, *written);
}

// Announced or not, an answer longer than the limit fails at once, and is not tried again.
TEST_F(DownloadTest, AnswerLongerThanTheLimitStopsThere) {
  DownloadConfig config = recording();
  config.maxBytes = 1000;
  auto announced = downloadWithConfig(server_.url("/a.tar.gz"), dest(), config);
  ASSERT_FALSE(announced);
  EXPECT_EQ(errorText(announced.error()), "下载失败: 内容超过 1000 字节");
  // The endless path sends no length, so the limit is enforced while streaming; the partial file
  // is left at no more than 1000 bytes.
  server_.endless("/endless");
  auto endless = downloadWithConfig(server_.url("/endless"), dest(), config);
  ASSERT_FALSE(endless);
  EXPECT_EQ(errorText(endless.error()), "下载失败: 内容超过 1000 字节");
  EXPECT_LE(std::filesystem::file_size(dest()), 1000u);
  EXPECT_TRUE(pauses_.empty());
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST(AssetLimit, TheAnnouncedSizeUpToTheFixedCap) {
  EXPECT_EQ(assetLimit(1234), 1234);
  // Zero means an unknown size and falls back to the cap.
  EXPECT_EQ(assetLimit(0), kMaxAssetBytes);
  EXPECT_EQ(assetLimit(kMaxAssetBytes * 4), kMaxAssetBytes);
}

TEST(ProgressBar, FillsOneCellPerFivePercent) {
  // 57.5 percent fills 11 of 20 cells, so partial cells round down; values above 100 are clamped.
  EXPECT_EQ(progressBar(57.5), "███████████░░░░░░░░░");
  EXPECT_EQ(progressBar(100), "████████████████████");
  EXPECT_EQ(progressBar(0), "░░░░░░░░░░░░░░░░░░░░");
  EXPECT_EQ(progressBar(250), progressBar(100));
}

TEST(RetryDelay, DoublesUpToThirtySeconds) {
  EXPECT_EQ(retryDelay(1), 1s);
  EXPECT_EQ(retryDelay(2), 2s);
  EXPECT_EQ(retryDelay(3), 4s);
  // Attempt nine would be 256 seconds by doubling, so it is capped at 30.
  EXPECT_EQ(retryDelay(9), 30s);
}

TEST(Retriable, OnlyTransportFailuresOfPassingKinds) {
  EXPECT_FALSE(isRetriable(nullptr));
  EXPECT_FALSE(isRetriable(plainError("connection reset by peer")));  // not a transfer failure
}

}  // namespace
}  // namespace lvc::upgrade
