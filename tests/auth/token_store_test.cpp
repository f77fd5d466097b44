#include "auth/token_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "auth_fixture.hpp"
#include "edition/edition.hpp"
#include "security/secure_data.hpp"
#include "security/seal_for_test.hpp"

namespace lvc::auth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testsupport::modeOf;
using testsupport::writeAll;

TokenData sampleRecord() {
  return TokenData{.AccessToken = "at-1",
                   .RefreshToken = "rt-1",
                   .PersistentCode = "pc-1",
                   .ExpiresAt = sys_days{2030y / 1 / 2} + 3h + 123456us,
                   .CorpID = "corp-1",
                   .UserID = "u-1",
                   .Source = "velora"};
}

class TokenStoreTest : public testing::ConfigDirTest {
 protected:
  void writeSecureFile(const TokenData& data) {
    writeAll(file(".data"), security::testing::sealForTest(encodeTokenData(data), testing::kTestMAC));
    writeAll(file(".data.tmp"), "leftover");
  }
  std::optional<TokenData> load() {
    auto got = LoadTokenData(dir());
    EXPECT_TRUE(got) << errorText(got.error());
    return got ? *got : std::nullopt;
  }
};

TEST_F(TokenStoreTest, SaveLoadDeleteThroughTheProtectedStore) {
  EXPECT_EQ(load(), std::nullopt) << "nothing stored yet";
  ASSERT_EQ(SaveTokenData(dir(), sampleRecord()), nullptr);

  EXPECT_EQ(stored(kTokenAccount), encodeTokenData(sampleRecord()));
  EXPECT_EQ(modeOf(valueFile(kTokenAccount)), 0600u);
  EXPECT_EQ(modeOf(fs::path(valueFile(kTokenAccount)).parent_path()), 0700u);
  EXPECT_EQ(modeOf(dir() + "/keychain"), 0700u);
  auto loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(encodeTokenData(*loaded), encodeTokenData(sampleRecord()));

  ASSERT_EQ(DeleteTokenData(dir()), nullptr);
  EXPECT_EQ(stored(kTokenAccount), "");
  EXPECT_EQ(load(), std::nullopt);
}

TEST_F(TokenStoreTest, EncryptedFileMovesIntoTheStoreOnce) {
  const TokenData original = sampleRecord();
  writeSecureFile(original);
  auto loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(encodeTokenData(*loaded), encodeTokenData(original));
  EXPECT_EQ(stored(kTokenAccount), encodeTokenData(original));
  EXPECT_FALSE(fs::exists(file(".data")));
  EXPECT_FALSE(fs::exists(file(".data.tmp")));

  // From now on the store answers; a later file is not even opened.
  writeAll(file(".data"), std::string(59, 'x'));
  ASSERT_TRUE(load());
  EXPECT_TRUE(fs::exists(file(".data")));
}

TEST_F(TokenStoreTest, UnreadableStoredValueFallsThroughToTheEncryptedFile) {
  ASSERT_EQ(SaveTokenData(dir(), TokenData{.AccessToken = "old"}), nullptr);
  writeAll(valueFile(kTokenAccount), "copied from another machine");
  writeSecureFile(sampleRecord());
  auto loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->AccessToken, "at-1");
}

TEST_F(TokenStoreTest, FailedMoveKeepsTheEncryptedFile) {
  writeAll(dir() + "/keychain", "a file where the vault directory belongs");
  writeSecureFile(sampleRecord());
  auto loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->AccessToken, "at-1");
  EXPECT_TRUE(fs::exists(file(".data")));
}

TEST_F(TokenStoreTest, LoadFailures) {
  writeAll(file(".data"), std::string(59, 'x'));
  auto shortFile = LoadTokenData(dir());
  ASSERT_FALSE(shortFile);
  EXPECT_EQ(errorText(shortFile.error()), "token decryption failed: ciphertext too short (59 bytes)");
  EXPECT_TRUE(security::isTokenDecryptionFailure(shortFile.error()));
  EXPECT_TRUE(fs::exists(file(".data")));

  writeAll(file(".data"), security::testing::sealForTest("not json", testing::kTestMAC));
  auto garbled = LoadTokenData(dir());
  ASSERT_FALSE(garbled);
  EXPECT_TRUE(errorText(garbled.error()).starts_with("parsing decrypted token data: ")) << errorText(garbled.error());

  ASSERT_EQ(vault_.set(keychain::serviceName(), kTokenAccount, "[]"), nullptr);
  auto badStored = LoadTokenData(dir());
  ASSERT_FALSE(badStored);
  EXPECT_TRUE(errorText(badStored.error()).starts_with("parse token data: ")) << errorText(badStored.error());
}

TEST_F(TokenStoreTest, WithoutAnAddressOnlyTheStoreCanAnswer) {
  security::setMACSource([]() -> Result<std::string> { return fail(plainError("no adapters")); });
  auto none = LoadTokenData(dir());
  ASSERT_FALSE(none);
  EXPECT_EQ(errorText(none.error()), "getting MAC address for encryption: no adapters");

  ASSERT_EQ(SaveTokenData(dir(), sampleRecord()), nullptr);
  EXPECT_TRUE(load());
}

TEST_F(TokenStoreTest, KeychainVariantsWorkOnTheGivenStore) {
  EXPECT_FALSE(TokenDataExistsKeychain(vault_));
  EXPECT_EQ(errorText(LoadTokenDataKeychain(vault_).error()), "no token data in keychain");
  ASSERT_EQ(SaveTokenDataKeychain(vault_, sampleRecord()), nullptr);
  EXPECT_TRUE(TokenDataExistsKeychain(vault_));
  EXPECT_EQ(LoadTokenDataKeychain(vault_).value_or(TokenData{}).RefreshToken, "rt-1");
  EXPECT_EQ(DeleteTokenDataKeychain(vault_), nullptr);
  EXPECT_FALSE(TokenDataExistsKeychain(vault_));

  testsupport::EnvGuard service(keychain::kServiceVariable, "other service");
  EXPECT_EQ(SaveTokenData(dir(), sampleRecord()), nullptr);
  EXPECT_EQ(vault_.get("other service", kTokenAccount), encodeTokenData(sampleRecord()));
  EXPECT_EQ(vault_.get(keychain::kDefaultService, kTokenAccount), "");
}

TEST_F(TokenStoreTest, DeleteRemovesTheEncryptedFilesAndReportsWhatStays) {
  ASSERT_EQ(SaveTokenData(dir(), sampleRecord()), nullptr);
  writeSecureFile(sampleRecord());
  ASSERT_EQ(DeleteTokenData(dir()), nullptr);
  EXPECT_FALSE(fs::exists(file(".data")));
  EXPECT_FALSE(fs::exists(file(".data.tmp")));
  EXPECT_EQ(stored(kTokenAccount), "");

  fs::create_directory(file(".data"));
  EXPECT_TRUE(errorText(DeleteTokenData(dir())).starts_with("deleting secure data file: "));
}

TEST_F(TokenStoreTest, EditionHooksReplaceTheStores) {
  std::string savedPath, savedJSON, deletedPath;
  edition::Edition ed{.name = "hooked"};
  ed.SaveTokenHook = [&](const std::string& path, const std::string& json) -> Status {
    savedPath = path;
    savedJSON = json;
    return nullptr;
  };
  ed.LoadTokenHook = [&](const std::string&) -> Result<std::string> { return savedJSON; };
  ed.DeleteTokenHook = [&](const std::string& path) -> Status {
    deletedPath = path;
    return plainError("hook refused");
  };

  ASSERT_EQ(SaveTokenData(ed, dir(), sampleRecord()), nullptr);
  EXPECT_EQ(savedPath, dir());
  EXPECT_EQ(savedJSON, encodeTokenData(sampleRecord()));
  auto loaded = LoadTokenData(ed, dir());
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->CorpID, "corp-1");
  writeSecureFile(sampleRecord());
  EXPECT_EQ(errorText(DeleteTokenData(ed, dir())), "hook refused");
  EXPECT_EQ(deletedPath, dir());
  EXPECT_TRUE(fs::exists(file(".data"))) << "the hook alone decides";
  EXPECT_FALSE(fs::exists(dir() + "/keychain"));

  savedJSON = "{";
  EXPECT_TRUE(errorText(LoadTokenData(ed, dir()).error()).starts_with("parsing token data from hook: "));
  ed.LoadTokenHook = [](const std::string&) -> Result<std::string> { return fail(plainError("no session")); };
  EXPECT_EQ(errorText(LoadTokenData(ed, dir()).error()), "no session");
}

}  // namespace
}  // namespace lvc::auth
