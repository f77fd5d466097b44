/*
 * Tests the login store. saveTokenData, loadTokenData and deleteTokenData keep the encoded
 * TokenData in the keychain under the configured service, which here is the file vault beneath the
 * config directory. A .data file sealed with the machine address is read only when the store has
 * nothing usable. It is then moved into the store and removed together with .data.tmp, or kept if
 * the move fails. Unreadable contents give an error that isDamagedLogin recognizes, with exit code
 * 2 and a recovery hint, rather than passing for no login. The keychain variants act on a given
 * store, and edition hooks replace both stores entirely.
 */
#include "auth/token_store.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "auth_fixture.hpp"
#include "edition/edition.hpp"
#include "errors/error.hpp"
#include "security/secure_data.hpp"
#include "security/seal_for_test.hpp"

namespace lvc::auth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testsupport::modeOf;
using testsupport::writeAll;

// The expiry carries a microsecond part, so every round trip must keep sub-second precision.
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
  // Writes the older encrypted file, sealed with the fixture's address, plus a stray .data.tmp
  // that migration and deletion must both clear.
  void writeSecureFile(const TokenData& data) {
    writeAll(file(".data"), security::testing::sealForTest(encodeTokenData(data), testing::kTestMAC));
    writeAll(file(".data.tmp"), "leftover");
  }
  // A load error fails the test here, so callers see only present or absent.
  std::optional<TokenData> load() {
    auto got = loadTokenData(dir());
    EXPECT_TRUE(got) << errorText(got.error());
    return got ? *got : std::nullopt;
  }
};

TEST_F(TokenStoreTest, SaveLoadDeleteThroughTheProtectedStore) {
  EXPECT_EQ(load(), std::nullopt) << "nothing stored yet";
  ASSERT_EQ(saveTokenData(dir(), sampleRecord()), nullptr);

  EXPECT_EQ(stored(kTokenAccount), encodeTokenData(sampleRecord()));
  // The value file is owner-only, and its directory and the vault root are 0700.
  EXPECT_EQ(modeOf(valueFile(kTokenAccount)), 0600u);
  EXPECT_EQ(modeOf(fs::path(valueFile(kTokenAccount)).parent_path()), 0700u);
  EXPECT_EQ(modeOf(dir() + "/keychain"), 0700u);
  auto loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(encodeTokenData(*loaded), encodeTokenData(sampleRecord()));

  ASSERT_EQ(deleteTokenData(dir()), nullptr);
  // A deleted account reads back from the vault as empty text.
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
  // After one load the login lives in the store, and both older files are gone.
  EXPECT_FALSE(fs::exists(file(".data")));
  EXPECT_FALSE(fs::exists(file(".data.tmp")));

  // From now on the store answers; a later file is not even opened.
  writeAll(file(".data"), std::string(59, 'x'));
  // 59 junk bytes would fail decryption if read, so success shows that the store answered and the
  // file was left alone.
  ASSERT_TRUE(load());
  EXPECT_TRUE(fs::exists(file(".data")));
}

TEST_F(TokenStoreTest, UnreadableStoredValueFallsThroughToTheEncryptedFile) {
  ASSERT_EQ(saveTokenData(dir(), TokenData{.AccessToken = "old"}), nullptr);
  // Overwriting the vault's value file makes the stored value unreadable. The load then falls back
  // to the encrypted file instead of failing.
  writeAll(valueFile(kTokenAccount), "copied from another machine");
  writeSecureFile(sampleRecord());
  auto loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->AccessToken, "at-1");
}

TEST_F(TokenStoreTest, FailedMoveKeepsTheEncryptedFile) {
  // A plain file where the vault directory belongs makes the move fail. The login still loads, and
  // .data stays for a later run.
  writeAll(dir() + "/keychain", "a file where the vault directory belongs");
  writeSecureFile(sampleRecord());
  auto loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->AccessToken, "at-1");
  EXPECT_TRUE(fs::exists(file(".data")));
}

// A store that holds a login it cannot read says so, with the way out, instead of passing for no login.
TEST_F(TokenStoreTest, DamagedStoresAreAuthErrorsThatSayHowToRecover) {
  constexpr const char* kHint = "保存的登录已损坏，请运行 lvc auth login 重新登录 (或 lvc auth logout 清除): ";
  // Checks that the error is a damaged login with exit code 2, and that its text starts with the
  // hint followed by the given detail.
  auto expectDamaged = [&](const char* why, const std::string& detail) {
    auto got = loadTokenData(dir());
    ASSERT_FALSE(got) << why;
    EXPECT_TRUE(isDamagedLogin(got.error())) << why;
    EXPECT_EQ(errors::exitCode(got.error()), 2) << why;
    EXPECT_EQ(errorText(got.error()).rfind(kHint + detail, 0), 0u) << why << ": " << errorText(got.error());
  };
  writeAll(file(".data"), std::string(59, 'x'));
  // 59 bytes is too short for a sealed value. The failure also counts as a decryption failure, and
  // the file is left in place.
  expectDamaged("short older file", "token decryption failed: ciphertext too short (59 bytes)");
  EXPECT_TRUE(security::isTokenDecryptionFailure(loadTokenData(dir()).error()));
  EXPECT_TRUE(fs::exists(file(".data")));

  // This value decrypts, but it is not JSON of a record.
  writeAll(file(".data"), security::testing::sealForTest("not json", testing::kTestMAC));
  expectDamaged("older file of another shape", "parsing decrypted token data: ");
  fs::remove(file(".data"));

  // Valid JSON of the wrong shape, placed straight in the vault.
  ASSERT_EQ(vault_.set(keychain::serviceName(), kTokenAccount, "[]"), nullptr);
  expectDamaged("stored value of another shape", "parse token data: ");

  // The value file is replaced behind the vault, so the vault can no longer read the login back.
  writeAll(valueFile(kTokenAccount), "copied from another machine");
  expectDamaged("stored value that cannot be read back", "the protected store cannot read the login back");
}

// Neither a FIFO nor a directory in place of a store file may hold the run at open.
TEST_F(TokenStoreTest, StoreFilesThatAreNotRegularFilesAreDamageNotAHang) {
  ASSERT_EQ(saveTokenData(dir(), sampleRecord()), nullptr);
  fs::remove(valueFile(kTokenAccount));
  // A FIFO blocks an ordinary open for reading until a writer appears. The load must report damage
  // instead of waiting.
  ASSERT_EQ(::mkfifo(valueFile(kTokenAccount).c_str(), 0600), 0);
  auto fifoValue = loadTokenData(dir());
  ASSERT_FALSE(fifoValue);
  EXPECT_TRUE(isDamagedLogin(fifoValue.error())) << errorText(fifoValue.error());

  fs::remove(valueFile(kTokenAccount));
  // The same check for the older .data file, after the store value is gone.
  ASSERT_EQ(::mkfifo(file(".data").c_str(), 0600), 0);
  auto fifoOlder = loadTokenData(dir());
  ASSERT_FALSE(fifoOlder);
  EXPECT_TRUE(isDamagedLogin(fifoOlder.error())) << errorText(fifoOlder.error());
}

// The address is the older file's key and nothing else's.
TEST_F(TokenStoreTest, AMissingAddressMattersOnlyForTheOlderFile) {
  // With an address source that fails and nothing stored, the load is simply absent, because the
  // store needs no address.
  security::setMACSource([]() -> Result<std::string> { return fail(plainError("no adapters")); });
  EXPECT_EQ(load(), std::nullopt);

  writeSecureFile(sampleRecord());
  auto needed = loadTokenData(dir());
  ASSERT_FALSE(needed);
  // Only the sealed .data needs the address. The lookup failure is passed on with a prefix and is
  // not labelled as damage.
  EXPECT_EQ(errorText(needed.error()), "getting MAC address for encryption: no adapters");
  EXPECT_FALSE(isDamagedLogin(needed.error()));

  // Saving to the store needs no address. Once the store holds a login, the sealed file is not
  // consulted.
  ASSERT_EQ(saveTokenData(dir(), sampleRecord()), nullptr);
  EXPECT_TRUE(load());
}

TEST_F(TokenStoreTest, KeychainVariantsWorkOnTheGivenStore) {
  EXPECT_FALSE(tokenDataExistsKeychain(vault_));
  EXPECT_EQ(errorText(loadTokenDataKeychain(vault_).error()), "no token data in keychain");
  ASSERT_EQ(saveTokenDataKeychain(vault_, sampleRecord()), nullptr);
  EXPECT_TRUE(tokenDataExistsKeychain(vault_));
  EXPECT_EQ(loadTokenDataKeychain(vault_).value_or(TokenData{}).RefreshToken, "rt-1");
  EXPECT_EQ(deleteTokenDataKeychain(vault_), nullptr);
  EXPECT_FALSE(tokenDataExistsKeychain(vault_));

  // kServiceVariable picks the service name. Saves go under it and leave the default service
  // empty.
  testsupport::EnvGuard service(keychain::kServiceVariable, "other service");
  EXPECT_EQ(saveTokenData(dir(), sampleRecord()), nullptr);
  EXPECT_EQ(vault_.get("other service", kTokenAccount), encodeTokenData(sampleRecord()));
  EXPECT_EQ(vault_.get(keychain::kDefaultService, kTokenAccount), "");
}

TEST_F(TokenStoreTest, DeleteRemovesTheEncryptedFilesAndReportsWhatStays) {
  ASSERT_EQ(saveTokenData(dir(), sampleRecord()), nullptr);
  writeSecureFile(sampleRecord());
  ASSERT_EQ(deleteTokenData(dir()), nullptr);
  EXPECT_FALSE(fs::exists(file(".data")));
  EXPECT_FALSE(fs::exists(file(".data.tmp")));
  EXPECT_EQ(stored(kTokenAccount), "");

  // A directory named .data makes the delete fail, and the error carries this prefix.
  fs::create_directory(file(".data"));
  EXPECT_TRUE(errorText(deleteTokenData(dir())).starts_with("deleting secure data file: "));
}

TEST_F(TokenStoreTest, EditionHooksReplaceTheStores) {
  std::string savedPath, savedJSON, deletedPath;
  // With hooks set, saves, loads and deletes go to them alone, with the config directory and the
  // encoded JSON. Neither the vault nor .data is touched.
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

  ASSERT_EQ(saveTokenData(ed, dir(), sampleRecord()), nullptr);
  EXPECT_EQ(savedPath, dir());
  EXPECT_EQ(savedJSON, encodeTokenData(sampleRecord()));
  auto loaded = loadTokenData(ed, dir());
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->CorpID, "corp-1");
  writeSecureFile(sampleRecord());
  EXPECT_EQ(errorText(deleteTokenData(ed, dir())), "hook refused");
  EXPECT_EQ(deletedPath, dir());
  EXPECT_TRUE(fs::exists(file(".data"))) << "the hook alone decides";
  EXPECT_FALSE(fs::exists(dir() + "/keychain"));

  // Hook text that is not JSON is wrapped with a prefix, while an error from the hook is passed on
  // unchanged.
  savedJSON = "{";
  EXPECT_TRUE(errorText(loadTokenData(ed, dir()).error()).starts_with("parsing token data from hook: "));
  ed.LoadTokenHook = [](const std::string&) -> Result<std::string> { return fail(plainError("no session")); };
  EXPECT_EQ(errorText(loadTokenData(ed, dir()).error()), "no session");
}

}  // namespace
}  // namespace lvc::auth
