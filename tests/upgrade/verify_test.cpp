/*
 * Exercises archive verification. computeSHA256 and verifySHA256 hash a file and compare it with
 * an expected hex string. expectedHashFor picks that string from a checksum-file entry or from a
 * sha256: digest. verifyArchive combines both and deletes the archive when the check fails or no
 * hash is available. SetUp writes fixed bytes before each test, so kept() can tell whether
 * verifyArchive removed the file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.hpp"
#include "upgrade/verify.hpp"
#include "velora/transport/digest.hpp"

namespace lvc::upgrade {
namespace {

constexpr const char* kAsset = "lvc-linux-amd64.tar.gz";

class VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    testsupport::writeAll(path_, "archive bytes");
  }
  bool kept() const { return std::filesystem::exists(path_); }

  testsupport::TempDir dir_{"lvc-verify"};
  const std::string path_ = dir_.path() + "/" + kAsset;
  // Digest of exactly the bytes SetUp writes, against which every other hash in these tests is
  // measured.
  const std::string hash_ = velora::sha256Hex("archive bytes");
  // Has the length of a SHA-256 hex digest but is not the file's hash.
  const std::string wrong_ = std::string(64, 'a');
};

TEST_F(VerifyTest, HashComparisonIgnoresCaseAndSurroundingSpace) {
  EXPECT_EQ(*computeSHA256(path_), hash_);
  std::string upper = hash_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(verifySHA256(path_, " " + upper + "\n"), nullptr);
  // Mismatch messages shorten each hash to its first 16 characters; a shorter wanted value such as
  // abc is shown whole.
  EXPECT_EQ(errorText(verifySHA256(path_, wrong_)),
            "SHA256 mismatch: want aaaaaaaaaaaaaaaa, got " + hash_.substr(0, 16));
  EXPECT_EQ(errorText(verifySHA256(path_, "abc")), "SHA256 mismatch: want abc, got " + hash_.substr(0, 16));
  EXPECT_EQ(errorText(computeSHA256(dir_.path() + "/none").error()).rfind("读取文件失败: ", 0), 0u);
}

TEST_F(VerifyTest, ChecksumFileEntryWinsAndOtherNamesFallBackToTheDigest) {
  const std::string sums = hash_ + "  " + kAsset + "\n";
  // A matching checksum entry wins even when the digest is wrong, and its source is reported as
  // checksums.txt.
  EXPECT_EQ(expectedHashFor(kAsset, "sha256:" + wrong_, sums).source, "checksums.txt");
  EXPECT_EQ(verifyArchive(path_, kAsset, "sha256:" + wrong_, sums), nullptr);
  // This checksum line puts a star before the name, so it does not match the asset and the digest
  // is used instead.
  const auto fallback = expectedHashFor(kAsset, "sha256:" + hash_, wrong_ + " *" + kAsset + "\n");
  EXPECT_EQ(fallback.source, "digest");
  EXPECT_EQ(fallback.hash, hash_);
  // Unparseable checksum text also falls back to a correct digest, and the archive stays.
  EXPECT_EQ(verifyArchive(path_, kAsset, "sha256:" + hash_, "garbage"), nullptr);
  EXPECT_TRUE(kept());
}

TEST_F(VerifyTest, WrongChecksumRemovesTheArchive) {
  // An empty digest leaves only the checksum entry, whose wrong hash fails the check and deletes
  // the file.
  Err e = verifyArchive(path_, kAsset, "", wrong_ + "  " + kAsset);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(errorText(e), std::string("SHA256 校验失败 (") + kAsset + "): SHA256 mismatch: want aaaaaaaaaaaaaaaa, got " +
                              hash_.substr(0, 16) + "\n       文件可能被篡改或下载不完整，请重试升级");
  EXPECT_FALSE(kept());
}

TEST_F(VerifyTest, ArchiveWithoutAnyChecksumIsRefusedAndRemoved) {
  // An empty digest, one with nothing after sha256: and one of another algorithm all count as
  // having no hash. The archive is rewritten each round because the previous round deleted it.
  for (const char* digest : {"", "sha256:", "md5:abcdef"}) {
    testsupport::writeAll(path_, "archive bytes");
    Err e = verifyArchive(path_, kAsset, digest, "");
    ASSERT_NE(e, nullptr) << digest;
    EXPECT_NE(errorText(e).find("没有可用的 SHA256 校验和"), std::string::npos);
    EXPECT_FALSE(kept());
  }
}

}  // namespace
}  // namespace lvc::upgrade
