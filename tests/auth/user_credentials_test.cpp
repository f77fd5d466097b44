/*
 * Tests the client credentials. saveVeloraUserCredentials stores them as indented JSON under
 * kUserCredAccount, with an owner-only value file. loadVeloraUserCredentials asks the store first.
 * Otherwise it reads the plain kPlainUserCredFile, moves it into the store and deletes it. With
 * neither present, the error names the missing plain file. A malformed plain file fails and is
 * kept.
 */
#include "auth/user_credentials.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "auth_fixture.hpp"

namespace lvc::auth {
namespace {

namespace fs = std::filesystem;
using testsupport::modeOf;
using testsupport::writeAll;

class UserCredentialsTest : public testing::ConfigDirTest {};

TEST_F(UserCredentialsTest, SavedInTheStoreAsIndentedRecord) {
  ASSERT_EQ(saveVeloraUserCredentials(dir(), "cid", "csecret"), nullptr);
  EXPECT_EQ(stored(kUserCredAccount), "{\n  \"client_id\": \"cid\",\n  \"client_secret\": \"csecret\"\n}");
  EXPECT_EQ(modeOf(valueFile(kUserCredAccount)), 0600u);
  auto creds = loadVeloraUserCredentials(dir());
  ASSERT_TRUE(creds) << errorText(creds.error());
  EXPECT_EQ(creds->ClientID, "cid");
  EXPECT_EQ(creds->ClientSecret, "csecret");
}

TEST_F(UserCredentialsTest, PlainFileMovesIntoTheStore) {
  writeAll(file(kPlainUserCredFile), R"({"client_id":"old-id","client_secret":"old-secret"})");
  auto creds = loadVeloraUserCredentials(dir());
  ASSERT_TRUE(creds) << errorText(creds.error());
  EXPECT_EQ(creds->ClientID, "old-id");
  EXPECT_EQ(creds->ClientSecret, "old-secret");
  EXPECT_FALSE(fs::exists(file(kPlainUserCredFile)));
  // The migrated record is re-encoded indented, not copied as it was written.
  EXPECT_EQ(stored(kUserCredAccount), "{\n  \"client_id\": \"old-id\",\n  \"client_secret\": \"old-secret\"\n}");

  // The store now answers before any file.
  writeAll(file(kPlainUserCredFile), R"({"client_id":"newer-file"})");
  // A newer plain file is ignored once the store holds credentials.
  EXPECT_EQ(loadVeloraUserCredentials(dir()).value_or(UserCredentials{}).ClientID, "old-id");
}

TEST_F(UserCredentialsTest, Failures) {
  auto missing = loadVeloraUserCredentials(dir());
  ASSERT_FALSE(missing);
  EXPECT_EQ(errorText(missing.error()), "open " + file(kPlainUserCredFile) + ": No such file or directory");

  // An array where text belongs fails decoding, and the file is left in place.
  writeAll(file(kPlainUserCredFile), R"({"client_id":["x"]})");
  auto bad = loadVeloraUserCredentials(dir());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(errorText(bad.error()).starts_with("json: cannot unmarshal")) << errorText(bad.error());
  EXPECT_TRUE(fs::exists(file(kPlainUserCredFile)));

  // A store that refuses the move leaves the file for the next run.
  writeAll(dir() + "/keychain", "a file where the vault directory belongs");
  // With the vault blocked, the plain file still serves and stays, while a direct save fails.
  writeAll(file(kPlainUserCredFile), R"({"client_id":"id","client_secret":"s"})");
  EXPECT_EQ(loadVeloraUserCredentials(dir()).value_or(UserCredentials{}).ClientSecret, "s");
  EXPECT_TRUE(fs::exists(file(kPlainUserCredFile)));
  EXPECT_NE(saveVeloraUserCredentials(dir(), "id", "s"), nullptr);
}

}  // namespace
}  // namespace lvc::auth
