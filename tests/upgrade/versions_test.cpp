/*
 * Covers the pure helpers behind upgrade decisions: version comparison, timestamp shortening,
 * stripping a leading v, parsing checksum files and digests, and choosing release assets by
 * platform. Each test feeds literal inputs and checks exact outputs, so the case tables record the
 * edge behaviour a change must keep.
 */
#include <gtest/gtest.h>

#include "upgrade/release_client.hpp"
#include "upgrade/versions.hpp"

namespace lvc::upgrade {
namespace {

TEST(CompareVersions, ComparesMajorMinorPatchAndIgnoresTheRest) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // Only three numeric parts count. 1.10.0 beats 1.9.9 numerically, and a suffix such as -rc1 or a
  // fourth part is ignored. A missing or non-numeric part reads as 0, and an empty string equals
  // 0.0.0.
  const Case cases[] = {
      {"v1.2.3", "1.2.3", 0},       {"1.10.0", "1.9.9", 1},   {"1.9.9", "1.10.0", -1},
      {"1.2.3-rc1", "1.2.3", 0},    {"v0.0.0-SNAPSHOT", "0.0.0", 0}, {"1.2", "1.2.0", 0},
      {"1.2.3.4", "1.2.0", 0},      {"1.2.x", "1.2.0", 0},    {"", "0.0.0", 0},
      {"2.0.0", "v1.99.99", 1},     {"1.2.4", "1.2.3-rc9", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
  // needsUpgrade is true when the second argument is newer and false for equal versions, so a
  // 0.0.0 snapshot build is behind any release above it.
  EXPECT_TRUE(needsUpgrade("v0.0.0-SNAPSHOT", "1.0.0"));
  EXPECT_FALSE(needsUpgrade("1.0.0", "1.0.0"));
}

TEST(FormatDate, KeepsTheDateOfTheTextsOwnZoneAndPassesOtherTextThrough) {
  // The day is read in the offset written in the text and not converted, so 23:30 at -05:00 keeps
  // its own calendar day.
  EXPECT_EQ(formatDate("2026-03-01T23:30:00-05:00"), "2026-03-01");
  EXPECT_EQ(formatDate("2026-03-01T00:10:00.123+08:00"), "2026-03-01");
  // Text that is not a full timestamp, including a bare date or an empty string, comes back
  // unchanged.
  EXPECT_EQ(formatDate("yesterday"), "yesterday");
  EXPECT_EQ(formatDate("2026-03-01"), "2026-03-01");
  EXPECT_EQ(formatDate(""), "");
}

TEST(StripV, RemovesOneLeadingV) {
  EXPECT_EQ(stripV("v1.0"), "1.0");
  EXPECT_EQ(stripV("vv1"), "v1");
  EXPECT_EQ(stripV("v"), "");
  EXPECT_EQ(stripV("1.0"), "1.0");
}

TEST(Checksums, MapExactNamesToLowerCaseHashes) {
  const auto sums = parseChecksumFile(
      "  ABCDEF  lvc-linux-amd64.tar.gz  \n\n0123 *lvc-linux-arm64.tar.gz\nlonely\n"
      "9999 other\n8888 other extra\n");
  // Hashes are lower-cased and each line is trimmed, and blank lines and one-field lines are
  // skipped. Fields after the name are ignored, and a later line for the same name replaces the
  // earlier one, which is why other maps to 8888 and the count is 3.
  EXPECT_EQ(sums.at("lvc-linux-amd64.tar.gz"), "abcdef");
  // The binary-mode marker stays part of the name, so that name does not match the asset.
  EXPECT_EQ(sums.count("lvc-linux-arm64.tar.gz"), 0u);
  EXPECT_EQ(sums.at("*lvc-linux-arm64.tar.gz"), "0123");
  EXPECT_EQ(sums.at("other"), "8888");
  EXPECT_EQ(sums.size(), 3u);
  EXPECT_TRUE(parseChecksumFile("").empty());
}

TEST(Checksums, DigestGivesTheHashAfterItsPrefix) {
  EXPECT_EQ(extractDigestSHA256("sha256:abc"), "abc");
  EXPECT_EQ(extractDigestSHA256("sha256:"), "");
  EXPECT_EQ(extractDigestSHA256("sha512:abc"), "");
  EXPECT_EQ(extractDigestSHA256("sha25"), "");
  EXPECT_EQ(extractDigestSHA256(""), "");
}

TEST(Assets, PickTheArchiveOfThePlatformAndTheChecksumFile) {
  const std::vector<GitHubAsset> assets = {{.name = "lvc-linux-amd64.tar.gz.sig"},
                                           {.name = "lvc-windows-amd64.zip"},
                                           {.name = "lvc-linux-amd64.tar.gz", .size = 7},
                                           {.name = "checksums.txt"}};
  // Matching uses the full archive name, so the .sig file whose name merely starts with it is not
  // taken, and the windows request finds the zip.
  EXPECT_EQ(findBinaryAssetFor(assets, "linux", "amd64")->size, 7);
  EXPECT_EQ(findBinaryAssetFor(assets, "windows", "amd64")->name, "lvc-windows-amd64.zip");
  auto missing = findBinaryAssetFor(assets, "linux", "arm64");
  ASSERT_FALSE(missing);
  EXPECT_EQ(errorText(missing.error()), "当前平台 linux/arm64 没有可用的预编译二进制 (需要 lvc-linux-arm64.tar.gz)");
  // findBinaryAsset uses the running platform, and this list holds archives for amd64 only, so the
  // result follows platformArch().
  EXPECT_EQ(findBinaryAsset(assets).has_value(), platformArch() == "amd64");
  ASSERT_NE(findChecksumsAsset(assets), nullptr);
  // A name that merely starts with checksums.txt is not taken as the checksum file.
  EXPECT_EQ(findChecksumsAsset({{.name = "checksums.txt.asc"}}), nullptr);
}

}  // namespace
}  // namespace lvc::upgrade
