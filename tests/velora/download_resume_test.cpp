// A download broken off is continued by the next run for the same content: with a range from a server
// that honours it, from the start when the server ignores it, and never from the part of other content.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <mutex>

#include "support/stub_server.hpp"
#include "support/test_support.hpp"
#include "velora/transfers/download.hpp"
#include "velora/transport/digest.hpp"

namespace lvc::velora {
namespace {

namespace fs = std::filesystem;
using testsupport::readAll;

std::string sha1Of(const std::string& bytes) {
  Sha1Stream s;
  s.update(bytes);
  return s.hex();
}

class DownloadResume : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>((i * 131) >> 4);
    server_.routes().Get("/f", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    ASSERT_TRUE(server_.start());
  }

  // The first answer stops after cutAt bytes; later ones honour a range when honourRange says so.
  void serve(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    ranges_.push_back(req.get_header_value("Range"));
    // Else the library cuts the answer to the range once more on its own.
    const_cast<httplib::Request&>(req).ranges.clear();
    std::size_t from = 0;
    if (honourRange_ && req.has_header("Range")) {
      from = std::stoul(req.get_header_value("Range").substr(6));
      res.status = 206;
    }
    const std::string body = content_.substr(from);
    const std::size_t cut = std::exchange(cutAt_, std::string::npos);
    res.set_content_provider(body.size(), "application/octet-stream",
                             [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= cut) return false;
                               sink.write(body.data() + offset, std::min(body.size(), cut) - offset);
                               return true;
                             });
  }

  Result<SavedDownload> download(const ExpectedContent& expected) {
    return downloadToFile({}, server_.url("/f"), target_, expected, noFree(), {});
  }
  static FreeNameChooser noFree() {
    return [](const std::string& taken) -> Result<std::string> { return fail(plainError(taken + " taken")); };
  }
  ExpectedContent whole() const { return {static_cast<std::int64_t>(content_.size()), sha1Of(content_)}; }

  std::string content_ = std::string(3 << 20, '\0');
  testsupport::TempDir dir_{"lvc-resume"};
  std::string target_ = dir_.path() + "/file.bin";
  std::mutex mu_;
  std::vector<std::string> ranges_;
  std::size_t cutAt_ = 1 << 20;
  bool honourRange_ = true;
  testsupport::StubServer server_;
};

TEST_F(DownloadResume, TheRestIsAskedForWithARangeAndTheWholeFileVerifies) {
  ASSERT_FALSE(download(whole()));
  ASSERT_TRUE(fs::exists(target_ + ".part"));
  const auto kept = fs::file_size(target_ + ".part");
  ASSERT_GT(kept, 0u);
  auto saved = download(whole());
  ASSERT_TRUE(saved) << errorText(saved.error());
  EXPECT_EQ(readAll(target_), content_);
  EXPECT_FALSE(fs::exists(target_ + ".part"));
  EXPECT_FALSE(fs::exists(target_ + ".part.info"));
  ASSERT_EQ(ranges_.size(), 2u);
  EXPECT_EQ(ranges_[0], "");
  EXPECT_EQ(ranges_[1], "bytes=" + std::to_string(kept) + "-");
}

TEST_F(DownloadResume, AServerThatIgnoresTheRangeSendsEverythingAndThePartStartsOver) {
  honourRange_ = false;
  ASSERT_FALSE(download(whole()));
  auto saved = download(whole());
  ASSERT_TRUE(saved) << errorText(saved.error());
  EXPECT_EQ(readAll(target_), content_);
  ASSERT_EQ(ranges_.size(), 2u);
  EXPECT_FALSE(ranges_[1].empty());
}

TEST_F(DownloadResume, OnlyAPartOfTheSameContentIsContinued) {
  ASSERT_FALSE(download(whole()));
  // The remote file changed meanwhile: the part of the old content must not be continued.
  content_[0] = static_cast<char>(~content_[0]);
  auto saved = download(whole());
  ASSERT_TRUE(saved) << errorText(saved.error());
  EXPECT_EQ(readAll(target_), content_);
  ASSERT_EQ(ranges_.size(), 2u);
  EXPECT_EQ(ranges_[1], "");

  // Without the content announced there is nothing to resume against: the part is not recorded.
  cutAt_ = 1 << 20;
  fs::remove(target_);
  ASSERT_FALSE(download({static_cast<std::int64_t>(content_.size()), ""}));
  EXPECT_FALSE(fs::exists(target_ + ".part.info"));
}

}  // namespace
}  // namespace lvc::velora
