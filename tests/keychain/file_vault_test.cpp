/*
 * Exercises FileVault end to end against a temporary directory: each test writes through set, then
 * inspects or alters the files under rootDir and keyPath, and checks what get and exists report.
 * The fixture binds its vault to one fixed owner through ownerOf. Further FileVault objects opened
 * on the same directory with other owners show that a value is bound to the machine and user as
 * well as to its service and account. The tests rely on set reporting success as a null error, on
 * reads turning each failure into an empty string, and on one key file shared by all entries.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>

#include "keychain/file_vault.hpp"
#include "keychain/vault_crypto.hpp"
#include "support/test_support.hpp"

namespace lvc::keychain {
namespace {

namespace fs = std::filesystem;
using testsupport::modeOf;
using testsupport::readAll;
using testsupport::writeAll;

// Builds an OwnerSource whose callback always succeeds with the given machine and uid; both are
// captured by value, so the lambda outlives the arguments.
OwnerSource ownerOf(std::string machine, unsigned uid) {
  return [=]() -> Result<VaultOwner> { return VaultOwner{machine, uid}; };
}

// Collects the bare file names of one directory level, so tests can assert that no temporary or
// stray files remain.
std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class FileVaultTest : public ::testing::Test {
 protected:
  // An empty path means the temporary directory was not made, and every test would otherwise run
  // against an unusable root.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  std::string path(std::string_view service, std::string_view account) const {
    return vault_.valuePath(service, account);
  }

  // Declared before vault_ so it is constructed first and vault_ can take its path; member order
  // decides this.
  testsupport::TempDir dir_{"lvc-keychain"};
  FileVault vault_{dir_.path(), ownerOf("machine-a", 1000)};
};

TEST_F(FileVaultTest, SetGetExistsRemove) {
  // Reading an entry that was never stored yields an empty string rather than an error, and it
  // must not create the key file as a side effect.
  EXPECT_EQ(vault_.get("svc", "auth-token"), "");
  EXPECT_FALSE(fs::exists(vault_.keyPath())) << "reading must not create the key";

  ASSERT_EQ(vault_.set("svc", "auth-token", "first"), nullptr);
  ASSERT_EQ(vault_.set("svc", "user-cred", "other"), nullptr);
  // A second set on the same service and account replaces the value without touching the other
  // account.
  ASSERT_EQ(vault_.set("svc", "auth-token", "second"), nullptr);
  EXPECT_EQ(vault_.get("svc", "auth-token"), "second");
  EXPECT_EQ(vault_.get("svc", "user-cred"), "other");
  EXPECT_TRUE(vault_.exists("svc", "auth-token"));
  EXPECT_FALSE(vault_.exists("other-svc", "auth-token"));

  // Removing twice, and removing an entry that never existed, are both accepted without any check.
  vault_.remove("svc", "auth-token");
  vault_.remove("svc", "auth-token");
  vault_.remove("never", "there");
  EXPECT_EQ(vault_.get("svc", "auth-token"), "");
  EXPECT_FALSE(vault_.exists("svc", "auth-token"));
  EXPECT_EQ(vault_.get("svc", "user-cred"), "other");

  // Storing an empty string succeeds, but exists then reports false, because an empty value cannot
  // be told apart from absence.
  ASSERT_EQ(vault_.set("svc", "auth-token", ""), nullptr);
  EXPECT_FALSE(vault_.exists("svc", "auth-token")) << "an empty secret reads as absent";
}

// A fresh FileVault with the same owner reads the secret back, while the same directory opened
// with another machine or another uid decrypts nothing.
TEST_F(FileVaultTest, AnotherMachineOrUserReadsNothing) {
  ASSERT_EQ(vault_.set("svc", "auth-token", "secret"), nullptr);
  EXPECT_EQ(FileVault(dir_.path(), ownerOf("machine-a", 1000)).get("svc", "auth-token"), "secret");
  EXPECT_EQ(FileVault(dir_.path(), ownerOf("machine-b", 1000)).get("svc", "auth-token"), "");
  EXPECT_EQ(FileVault(dir_.path(), ownerOf("machine-a", 1001)).get("svc", "auth-token"), "");
}

TEST_F(FileVaultTest, UnknownMachineFailsSetAndReadsAsAbsent) {
  // An owner source that fails makes set return an error naming the machine binding and write no
  // value file. Reads through that vault stay empty even after a bound vault has stored the entry.
  FileVault unbound(dir_.path(), [] { return Result<VaultOwner>(fail(plainError("no machine id"))); });
  Err e = unbound.set("svc", "auth-token", "secret");
  EXPECT_EQ(errorText(e), "keychain protect failed: machine binding: no machine id");
  EXPECT_FALSE(fs::exists(path("svc", "auth-token")));
  ASSERT_EQ(vault_.set("svc", "auth-token", "secret"), nullptr);
  EXPECT_EQ(unbound.get("svc", "auth-token"), "");
}

// Each case damages a freshly written value file in one way, and every one must read as absent.
// The cases touch the header, the version byte, the nonce, the ciphertext, the final tag byte and
// the length, so all of them must be rejected.
TEST_F(FileVaultTest, AlteredOrTruncatedFileReadsAsAbsent) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> alter;
  };
  const Case cases[] = {
      {"header byte", [](std::string& b) { b[0] ^= 1; }},
      {"version byte", [](std::string& b) { b[4] ^= 1; }},
      {"nonce byte", [](std::string& b) { b[kSealHeader.size()] ^= 0x80; }},
      {"ciphertext byte", [](std::string& b) { b[kSealHeader.size() + kNonceSize + 2] ^= 1; }},
      {"tag byte", [](std::string& b) { b.back() ^= 1; }},
      {"last byte cut", [](std::string& b) { b.pop_back(); }},
      {"cut to the header", [](std::string& b) { b.resize(kSealHeader.size()); }},
      {"emptied", [](std::string& b) { b.clear(); }},
      {"byte appended", [](std::string& b) { b.push_back('x'); }},
  };
  for (const auto& c : cases) {
    // The entry is rewritten before each case so that every alteration starts from an intact blob.
    ASSERT_EQ(vault_.set("svc", "auth-token", "secret-value"), nullptr);
    std::string blob = readAll(path("svc", "auth-token"));
    c.alter(blob);
    writeAll(path("svc", "auth-token"), blob);
    EXPECT_EQ(vault_.get("svc", "auth-token"), "") << c.what;
    EXPECT_FALSE(vault_.exists("svc", "auth-token")) << c.what;
  }
}

// Copying one entry's file over another's shows that the sealed bytes open only under the service
// and account they were written for.
TEST_F(FileVaultTest, FileCopiedToAnotherEntryReadsAsAbsent) {
  ASSERT_EQ(vault_.set("svc", "auth-token", "secret"), nullptr);
  ASSERT_EQ(vault_.set("svc", "user-cred", "cred"), nullptr);
  fs::copy_file(path("svc", "auth-token"), path("svc", "user-cred"), fs::copy_options::overwrite_existing);
  EXPECT_EQ(vault_.get("svc", "user-cred"), "");

  // "a b" and "a_b" share a directory; the service text itself still binds the value.
  ASSERT_EQ(vault_.set("a b", "auth-token", "secret"), nullptr);
  // Both services map to the same file, since the space becomes an underscore. Reading under "a_b"
  // still fails, because the original service text is part of what binds the value.
  ASSERT_EQ(path("a b", "auth-token"), path("a_b", "auth-token"));
  EXPECT_EQ(vault_.get("a_b", "auth-token"), "");
  EXPECT_EQ(vault_.get("a b", "auth-token"), "secret");
}

// Deleting the key makes the old value unreadable, and that read must not create a replacement
// key.
TEST_F(FileVaultTest, MissingOrDamagedKeyFile) {
  ASSERT_EQ(vault_.set("svc", "auth-token", "secret"), nullptr);
  fs::remove(vault_.keyPath());
  EXPECT_EQ(vault_.get("svc", "auth-token"), "");
  EXPECT_FALSE(fs::exists(vault_.keyPath()));

  // The next set creates a new key, so writing works again after the key was lost.
  ASSERT_EQ(vault_.set("svc", "auth-token", "again"), nullptr);
  EXPECT_EQ(vault_.get("svc", "auth-token"), "again");

  std::string key = readAll(vault_.keyPath());
  // A key one byte short is treated as unusable: reads fail, and the next set replaces it with a
  // fresh key of the full kKeySize length rather than reusing it.
  writeAll(vault_.keyPath(), key.substr(0, kKeySize - 1));
  EXPECT_EQ(vault_.get("svc", "auth-token"), "");
  ASSERT_EQ(vault_.set("svc", "auth-token", "third"), nullptr);
  EXPECT_EQ(readAll(vault_.keyPath()).size(), kKeySize);
  EXPECT_NE(readAll(vault_.keyPath()), key);
  EXPECT_EQ(vault_.get("svc", "auth-token"), "third");
}

TEST_F(FileVaultTest, PrivateModesAndNoLeftovers) {
  // The root is made in advance with mode 0755 so the test can check that set tightens an existing
  // directory to 0700.
  ASSERT_EQ(::mkdir(vault_.rootDir().c_str(), 0755), 0);
  ASSERT_EQ(vault_.set("svc", "auth-token", "secret"), nullptr);
  ASSERT_EQ(vault_.set("svc", "auth-token", "secret2"), nullptr);
  EXPECT_EQ(modeOf(vault_.rootDir()), 0700u) << "an existing vault directory is tightened";
  EXPECT_EQ(modeOf(vault_.rootDir() + "/svc"), 0700u);
  EXPECT_EQ(modeOf(vault_.keyPath()), 0600u);
  EXPECT_EQ(modeOf(path("svc", "auth-token")), 0600u);
  // After two writes, the root holds only the key file and the service directory, and the service
  // directory holds one value file, so replacing a value leaves nothing behind.
  EXPECT_EQ(namesIn(vault_.rootDir()), (std::set<std::string>{".key", "svc"}));
  EXPECT_EQ(namesIn(vault_.rootDir() + "/svc"), (std::set<std::string>{"YXV0aC10b2tlbg"}));
}

// Each case pairs a service and account with the path under rootDir where the value must land. The
// service is made safe as a directory name and the account becomes base64 text. ".." and ".key"
// get a leading underscore, so they can neither mean the parent directory nor collide with the key
// file.
TEST_F(FileVaultTest, FileNamesFollowTheNamingRules) {
  struct Case {
    std::string service, account, relative;
  };
  const Case cases[] = {
      {"lvc-cli", "auth-token", "lvc-cli/YXV0aC10b2tlbg"},
      {"my svc\\x", "user-cred", "my_svc_x/dXNlci1jcmVk"},
      {"服务", "org-bind-cache", "__/b3JnLWJpbmQtY2FjaGU"},
      {"..", "auth-token", "_./YXV0aC10b2tlbg"},
      {".key", "auth-token", "_key/YXV0aC10b2tlbg"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(vault_.set(c.service, c.account, "v"), nullptr) << c.service;
    EXPECT_TRUE(fs::is_regular_file(vault_.rootDir() + "/" + c.relative)) << c.service;
    EXPECT_EQ(vault_.get(c.service, c.account), "v") << c.service;
  }
  // After a service named ".key" was stored, the key file must still hold a full key, which shows
  // the service directory did not replace it.
  EXPECT_EQ(readAll(vault_.keyPath()).size(), kKeySize) << "the key file survives a service named .key";
}

TEST_F(FileVaultTest, RejectsEntriesItCannotName) {
  // An empty account cannot be turned into a file name, so set fails and get yields empty. A vault
  // given no config directory fails the same way.
  EXPECT_EQ(errorText(vault_.set("svc", "", "v")), "keychain create/open failed: empty account name");
  EXPECT_EQ(vault_.get("svc", ""), "");
  FileVault nowhere("", ownerOf("m", 1));
  EXPECT_EQ(errorText(nowhere.set("svc", "a", "v")), "keychain create/open failed: no config directory");
  EXPECT_EQ(nowhere.get("svc", "a"), "");
}

TEST_F(FileVaultTest, PlaintextNeverReachesTheDisk) {
  const std::string secret = "refresh-token-0123456789-abcdefghij";
  ASSERT_EQ(vault_.set("svc", "auth-token", secret), nullptr);
  std::string blob = readAll(path("svc", "auth-token"));
  // The file size is a fixed overhead plus the secret's length, so the secret is not padded.
  // Searching for its first eight characters shows it appears neither in the value file nor in the
  // key file.
  EXPECT_EQ(blob.size(), kSealOverhead + secret.size());
  EXPECT_EQ(blob.substr(0, kSealHeader.size()), kSealHeader);
  EXPECT_EQ(blob.find(secret.substr(0, 8)), std::string::npos);
  EXPECT_EQ(readAll(vault_.keyPath()).find(secret.substr(0, 8)), std::string::npos);

  // Storing the same secret again produces different bytes, because each write draws a new nonce.
  ASSERT_EQ(vault_.set("svc", "auth-token", secret), nullptr);
  EXPECT_NE(readAll(path("svc", "auth-token")), blob) << "each write takes a fresh nonce";
}

}  // namespace
}  // namespace lvc::keychain
