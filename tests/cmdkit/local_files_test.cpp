/*
 * Tests cmdkit's local-file helpers: home-path expansion, logo and image checks, finding a free
 * file name, and byte-size formatting. The LocalFiles fixture gives each test its own temporary
 * directory. file() creates a named file holding an exact number of bytes. at() only builds a
 * path, so a test can name an entry that is absent or that it makes another way. Failures are
 * compared by their exact message text. generateUniquePath results are read through value_or("?"),
 * so an error shows as a mismatch rather than an abort.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "cmdkit/cmdkit.hpp"
#include "error_checks.hpp"
#include "support/env_guard.hpp"
#include "support/test_support.hpp"

namespace lvc::cmdkit {
namespace {

using testing::isValidation;

TEST(HomePath, ExpandsOnlyALeadingTildeElement) {
  // HOME is set for this test only. The cases show that only a bare leading "~" element is
  // expanded ("~bob/x" and "a/~/x" stay as they are). The rest of the path is then normalized,
  // with backslashes treated as separators and "." and ".." segments folded.
  testsupport::EnvGuard home("HOME", "/home/ann");
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"~", "/home/ann"},
      {"~/", "/home/ann"},
      {"~/pics/logo.png", "/home/ann/pics/logo.png"},
      {"~\\pics", "/home/ann/pics"},
      {"~/a/../b/./c.png", "/home/ann/b/c.png"},
      {"~bob/x", "~bob/x"},
      {"a/~/x", "a/~/x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(expandHomePath(c.path), c.want) << c.path;
}

class LocalFiles : public ::testing::Test {
 protected:
  // Every helper builds on dir_.path(), so a failed temporary directory stops the test here
  // instead of writing to the filesystem root.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  // The file holds exactly size bytes of 'x', which lets tests sit on either side of a byte limit.
  std::string file(const std::string& name, std::size_t size) {
    std::string path = dir_.path() + "/" + name;
    testsupport::writeAll(path, std::string(size, 'x'));
    return path;
  }
  // Nothing is created, so the path can stand for a missing file or for an entry made by mkdir or
  // symlink.
  std::string at(const std::string& name) const { return dir_.path() + "/" + name; }

 private:
  testsupport::TempDir dir_{"lvc-cmdkit"};
};

TEST_F(LocalFiles, LogoBelowTheLimitIsReadWithItsName) {
  // 511999 is one byte under 512000 (500 × 1024), which LogoFailures shows is rejected, so the
  // limit is strict. The upper-case ".PNG" passes and name keeps the original base name.
  std::string path = file("brand.PNG", 511999);
  auto logo = validateLogoFile(path);
  ASSERT_TRUE(logo.has_value()) << errorText(logo.error());
  EXPECT_EQ(logo->bytes.size(), 511999u);
  EXPECT_EQ(logo->name, "brand.PNG");
}

TEST_F(LocalFiles, LogoFailures) {
  // ASSERT_FALSE inside the lambda returns only from the lambda, so the remaining checks still run
  // after one fails.
  auto check = [](const std::string& path, const std::string& message) {
    auto logo = validateLogoFile(path);
    ASSERT_FALSE(logo.has_value()) << path;
    EXPECT_TRUE(isValidation(logo.error(), message)) << path;
  };
  check(file("big.jpg", 512000), "logo 文件大小必须小于 500KB");
  // The extension is reported in lower case, ".Webp" becoming ".webp".
  check(at("logo.Webp"), "logo 格式不支持 .webp，仅支持 JPG、GIF、PNG");
  // The only dot is in the directory name, so the file has no extension and the message shows an
  // empty one.
  check(at("v1.2/logo"), "logo 格式不支持 ，仅支持 JPG、GIF、PNG");
  check(at("missing.gif"), "读取 logo 文件失败: stat " + at("missing.gif") + ": No such file or directory");
  // A directory with an accepted extension passes the format check and the stat, and only fails
  // when it is read.
  ASSERT_EQ(::mkdir(at("dir.png").c_str(), 0700), 0);
  check(at("dir.png"), "读取 logo 文件失败: read " + at("dir.png") + ": not a regular file");
}

TEST_F(LocalFiles, ImageChecksExtensionPresenceAndSize) {
  // 20971520 is 20 × 1024 × 1024, the largest size accepted; the next case is one byte over. The
  // upper-case ".TIFF" is accepted.
  EXPECT_EQ(validateImageFile(file("a.TIFF", 10)), nullptr);
  EXPECT_EQ(validateImageFile(file("limit.webp", 20971520)), nullptr);
  EXPECT_TRUE(isValidation(validateImageFile(file("over.bmp", 20971521)), "图片大小超过限制 (单张最大 20MB)"));
  // ".gif" is allowed for logos but rejected for images.
  EXPECT_TRUE(
      isValidation(validateImageFile(at("a.gif")), "不支持的图片格式: .gif，仅支持 jpeg/jpg/png/webp/bmp/tif/tiff"));
  EXPECT_TRUE(isValidation(validateImageFile(at("none.jpg")), "图片文件不存在: " + at("none.jpg")));
}

TEST_F(LocalFiles, UniquePathNumbersTheStemBeforeTheLastExtension) {
  // A path that does not exist yet comes back unchanged.
  EXPECT_EQ(generateUniquePath(at("free.pdf")).value_or("?"), at("free.pdf"));
  file("a.tar.gz", 1);
  // Only the last extension is split off, so the counter goes between "a.tar" and ".gz".
  EXPECT_EQ(generateUniquePath(at("a.tar.gz")).value_or("?"), at("a.tar(1).gz"));
  file("report.pdf", 1);
  file("report(1).pdf", 1);
  // "(1)" is taken too, so the counter moves on to 2.
  EXPECT_EQ(generateUniquePath(at("report.pdf")).value_or("?"), at("report(2).pdf"));
  file("data", 1);
  // With no extension, the counter is appended to the whole name.
  EXPECT_EQ(generateUniquePath(at("data")).value_or("?"), at("data(1)"));
}

TEST_F(LocalFiles, UniquePathTreatsADanglingLinkAsTaken) {
  // The link points at nothing. The existence check must not follow the link, or it would report
  // the name as free.
  ASSERT_EQ(::symlink(at("nowhere").c_str(), at("x.txt").c_str()), 0);
  EXPECT_EQ(generateUniquePath(at("x.txt")).value_or("?"), at("x(1).txt"));
}

TEST_F(LocalFiles, UniquePathStopsOnErrorsOtherThanAbsence) {
  // A name at the length limit exists, so the first numbered candidate is too long to look up.
  std::string longest = std::string(251, 'n') + ".txt";
  // 251 + 4 = 255 bytes. Adding "(1)" makes the candidate 258 bytes, so its lookup fails with a
  // name-length error rather than a "not found".
  file(longest, 1);
  auto result = generateUniquePath(at(longest));
  ASSERT_FALSE(result.has_value());
  std::string candidate = at(std::string(251, 'n') + "(1).txt");
  EXPECT_EQ(result.error()->text(), "stat " + candidate + ": File name too long");

  // The link named "loop" points at itself, so resolving "loop/a.txt" fails on the first,
  // unnumbered candidate.
  ASSERT_EQ(::symlink("loop", at("loop").c_str()), 0);
  auto looped = generateUniquePath(at("loop/a.txt"));
  ASSERT_FALSE(looped.has_value());
  EXPECT_EQ(looped.error()->text(), "stat " + at("loop/a.txt") + ": Too many levels of symbolic links");
}

// Values under 1024 print as whole bytes. Larger values print with two decimals in the largest
// unit the raw value reaches: 1048575 / 1024 ≈ 1023.999 stays in KB and rounds to "1024.00 KB".
TEST(Sizes, UnitsSwitchAtEachPowerOf1024) {
  struct Case {
    std::int64_t n;
    const char* want;
  } cases[] = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1048575, "1024.00 KB"},
      {1048576, "1.00 MB"},
      {1073741823, "1024.00 MB"},
      {1073741824, "1.00 GB"},
      {5368709120, "5.00 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatSize(c.n), c.want) << c.n;
}

}  // namespace
}  // namespace lvc::cmdkit
