/*
 * Tests the agent identity kept as identity.json under a config directory. load gives nothing
 * until ensureExists creates a random version-4 UUID with source "lvc" and writes it as indented
 * JSON, with owner-only modes on both the file and the directory. Later calls return the same id.
 * A damaged file is replaced with a new id. When the directory cannot be created, ensureExists
 * still returns a fresh id but stores nothing.
 */
#include "auth/identity.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "support/test_support.hpp"

namespace lvc::auth {
namespace {

using testsupport::modeOf;
using testsupport::readAll;
using testsupport::writeAll;

// Lowercase UUID text whose version digit is 4 and whose variant digit is one of 8, 9, a or b.
const std::regex kUUIDv4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

class IdentityTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(tmp_.path().empty()); }
  testsupport::TempDir tmp_{"lvc-identity"};
  std::string configDir_ = tmp_.path() + "/config/lvc";
  std::string file_ = configDir_ + "/identity.json";
};

TEST_F(IdentityTest, CreatedOnceWithOwnerOnlyAccess) {
  EXPECT_EQ(load(configDir_), std::nullopt);
  Identity id = ensureExists(configDir_);
  EXPECT_TRUE(std::regex_match(id.AgentID, kUUIDv4)) << id.AgentID;
  EXPECT_EQ(id.Source, "lvc");
  EXPECT_EQ(readAll(file_), "{\n  \"agentId\": \"" + id.AgentID + "\",\n  \"source\": \"lvc\"\n}\n");
  EXPECT_EQ(modeOf(file_), 0600u);
  EXPECT_EQ(modeOf(configDir_), 0700u);

  EXPECT_EQ(ensureExists(configDir_).AgentID, id.AgentID);
  auto loaded = load(configDir_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->AgentID, id.AgentID);
}

TEST_F(IdentityTest, DamagedFileIsReplaced) {
  ASSERT_EQ(ensureExists(configDir_).Source, "lvc");
  // Each damaged file fails differently: empty text, cut-off JSON, an empty id, an id of the wrong
  // type, and an array instead of an object. Each must read as absent and then be overwritten with
  // a valid id.
  for (const char* damaged : {"", "{", R"({"agentId":""})", R"({"agentId":5})", "[]"}) {
    writeAll(file_, damaged);
    EXPECT_EQ(load(configDir_), std::nullopt) << damaged;
    Identity id = ensureExists(configDir_);
    EXPECT_TRUE(std::regex_match(id.AgentID, kUUIDv4)) << damaged;
    EXPECT_EQ(load(configDir_).value_or(Identity{}).AgentID, id.AgentID) << damaged;
    EXPECT_EQ(modeOf(file_), 0600u);
  }
}

TEST_F(IdentityTest, UnwritableDirectoryStillGivesAnIdentity) {
  // A plain file where the "config" parent directory belongs makes creating configDir_ fail.
  writeAll(tmp_.path() + "/config", "not a directory");
  Identity id = ensureExists(configDir_);
  EXPECT_TRUE(std::regex_match(id.AgentID, kUUIDv4));
  EXPECT_EQ(load(configDir_), std::nullopt);
}

TEST(GenerateUUIDTest, VersionAndVariantBitsOnRandomIds) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string id = generateUUID();
    EXPECT_TRUE(std::regex_match(id, kUUIDv4)) << id;
    seen.insert(id);
  }
  // 64 distinct values show that separate calls do not repeat an id.
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace lvc::auth
