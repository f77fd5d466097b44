/*
 * Checks decrypt against files built by sealForTest with the MAC text as password. A sealed
 * record, even an empty one, opens again; input shorter than kMinSealedSize fails with a size
 * message; a different address or one flipped bit in the salt, body or tag fails with the same
 * authentication message.
 */
#include "security/decrypt.hpp"

#include <gtest/gtest.h>

#include "security/seal_for_test.hpp"

namespace lvc::security {
namespace {

using testing::sealForTest;

constexpr std::string_view kMAC = "3c:22:fb:12:34:56";

TEST(DecryptTest, OpensWhatTheWriterSealed) {
  std::string sealed = sealForTest(R"({"access_token":"at"})", kMAC);
  ASSERT_FALSE(sealed.empty());
  auto plain = decrypt(sealed, kMAC);
  ASSERT_TRUE(plain) << errorText(plain.error());
  EXPECT_EQ(plain->view(), R"({"access_token":"at"})");
}

TEST(DecryptTest, SizeLimitIsSaltNonceAndTag) {
  auto shortFile = decrypt(std::string(59, 'x'), kMAC);
  ASSERT_FALSE(shortFile);
  EXPECT_EQ(errorText(shortFile.error()), "ciphertext too short (59 bytes)");
  EXPECT_EQ(errorText(decrypt("", kMAC).error()), "ciphertext too short (0 bytes)");

  // An empty plaintext seals to exactly the minimum size and still opens.
  std::string empty = sealForTest("", kMAC);
  // With no plaintext, the sealed form is just salt, nonce and tag.
  ASSERT_EQ(empty.size(), kMinSealedSize);
  auto plain = decrypt(empty, kMAC);
  ASSERT_TRUE(plain) << errorText(plain.error());
  EXPECT_EQ(plain->size(), 0u);
}

TEST(DecryptTest, OtherAddressOrAlteredBytesFailTheIntegrityCheck) {
  std::string sealed = sealForTest("secret record", kMAC);
  ASSERT_FALSE(sealed.empty());
  std::string badSalt = sealed, badBody = sealed, badTag = sealed;
  badSalt[0] ^= 1;
  // The first body byte comes right after the salt and the nonce.
  badBody[kSaltSize + kNonceSize] ^= 1;
  // The last byte belongs to the tag.
  badTag.back() ^= 1;
  for (const auto& [name, bytes, password] :
       {std::tuple{"other address", sealed, std::string_view("3c:22:fb:12:34:57")},
        std::tuple{"salt", badSalt, kMAC}, std::tuple{"body", badBody, kMAC}, std::tuple{"tag", badTag, kMAC}}) {
    auto plain = decrypt(bytes, password);
    ASSERT_FALSE(plain) << name;
    EXPECT_EQ(errorText(plain.error()), "decryption or integrity check failed: message authentication failed")
        << name;
  }
}

}  // namespace
}  // namespace lvc::security
