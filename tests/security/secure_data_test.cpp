/*
 * Tests loadSecureData and deleteSecureData in a temporary directory, with the MAC source fixed to
 * kMAC so files sealed with it open. Errors keep their kind through wrapping, as isNotExist,
 * isTokenDecryptionFailure and isMACAddressUnavailable show.
 */
#include "security/secure_data.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "security/mac_address.hpp"
#include "security/seal_for_test.hpp"
#include "support/test_support.hpp"

namespace lvc::security {
namespace {

namespace fs = std::filesystem;
using testsupport::writeAll;

constexpr const char* kMAC = "3c:22:fb:0a:0b:0c";

class SecureDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // Each test gets this fixed source, and TearDown clears it so it does not leak into other
    // tests.
    setMACSource([]() -> Result<std::string> { return std::string(kMAC); });
  }
  void TearDown() override { setMACSource(nullptr); }
  std::string file(const char* name) const { return dir_.path() + "/" + name; }

  testsupport::TempDir dir_{"lvc-security"};
};

TEST_F(SecureDataTest, DecryptsTheFileWithTheMachineAddress) {
  writeAll(file(kSecureDataFile), testing::sealForTest(R"({"access_token":"at"})", kMAC));
  auto plain = loadSecureData(dir_.path());
  ASSERT_TRUE(plain) << errorText(plain.error());
  EXPECT_EQ(plain->view(), R"({"access_token":"at"})");
}

TEST_F(SecureDataTest, MissingFileIsRecognisableThroughTheWrap) {
  // With no file present, the error is a not-exist error that names the path.
  auto plain = loadSecureData(dir_.path());
  ASSERT_FALSE(plain);
  EXPECT_TRUE(isNotExist(plain.error()));
  EXPECT_FALSE(isTokenDecryptionFailure(plain.error()));
  EXPECT_EQ(errorText(plain.error()),
            "reading secure data file: open " + file(kSecureDataFile) + ": No such file or directory");
}

TEST_F(SecureDataTest, UnreadableContentWrapsTheSentinel) {
  writeAll(file(kSecureDataFile), std::string(59, '\x01'));
  auto shortFile = loadSecureData(dir_.path());
  ASSERT_FALSE(shortFile);
  // A file that is too short gets the decryption-failure prefix over the size message.
  EXPECT_EQ(errorText(shortFile.error()), "token decryption failed: ciphertext too short (59 bytes)");
  EXPECT_TRUE(isTokenDecryptionFailure(shortFile.error()));
  EXPECT_FALSE(isNotExist(shortFile.error()));

  // A file sealed with another address fails authentication under the fixed source.
  writeAll(file(kSecureDataFile), testing::sealForTest("{}", "00:00:00:00:00:01"));
  auto otherMachine = loadSecureData(dir_.path());
  ASSERT_FALSE(otherMachine);
  EXPECT_EQ(errorText(otherMachine.error()),
            "token decryption failed: decryption or integrity check failed: message authentication failed");
  EXPECT_TRUE(isTokenDecryptionFailure(otherMachine.error()));
}

// The address is the file's key and is needed only when there is a file: a machine without one has
// simply no older login.
TEST_F(SecureDataTest, AddressIsNeededOnlyWhenThereIsAFile) {
  setMACSource([]() -> Result<std::string> { return fail(plainError("no NIC")); });
  auto none = loadSecureData(dir_.path());
  ASSERT_FALSE(none);
  // With no file, the failing source is not the reported cause.
  EXPECT_TRUE(isNotExist(none.error())) << errorText(none.error());
  EXPECT_FALSE(isMACAddressUnavailable(none.error()));

  // Once any file is present, the address is needed, so the source's failure becomes the error.
  writeAll(file(kSecureDataFile), std::string(80, 'x'));
  auto plain = loadSecureData(dir_.path());
  ASSERT_FALSE(plain);
  EXPECT_EQ(errorText(plain.error()), "getting MAC address for encryption: no NIC");
  EXPECT_TRUE(isMACAddressUnavailable(plain.error()));
  EXPECT_FALSE(isNotExist(plain.error()));
}

TEST_F(SecureDataTest, DeleteRemovesBothFilesAndToleratesAbsence) {
  writeAll(file(kSecureDataFile), "x");
  writeAll(file(kSecureDataTempFile), "y");
  // Both the file and its temp file are removed, and a second call with neither present still
  // succeeds.
  EXPECT_EQ(deleteSecureData(dir_.path()), nullptr);
  EXPECT_FALSE(fs::exists(file(kSecureDataFile)));
  EXPECT_FALSE(fs::exists(file(kSecureDataTempFile)));
  EXPECT_EQ(deleteSecureData(dir_.path()), nullptr);

  // Something that cannot be removed is reported.
  fs::create_directory(file(kSecureDataFile));
  writeAll(file(kSecureDataTempFile), "y");
  Status st = deleteSecureData(dir_.path());
  ASSERT_NE(st, nullptr);
  // A directory standing at the file's path produces an error that names the path, and the
  // directory stays.
  EXPECT_TRUE(errorText(st).starts_with("deleting secure data file: remove " + file(kSecureDataFile) + ": "))
      << errorText(st);
  EXPECT_TRUE(fs::exists(file(kSecureDataFile)));
}

}  // namespace
}  // namespace lvc::security
