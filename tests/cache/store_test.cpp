/*
 * Tests the cache Store: how partition keys become directory names through sanitize, and the
 * indented JSON record with a UTC saved_at stamp and mode 0600 that a save writes. It also covers
 * how a load turns saved_at into a fresh or stale verdict, which malformed files fail to load, and
 * that failed saves leave no stray files. The fixture gives each test a temporary root and builds
 * Stores whose clock is pinned to kNow, so freshness results do not depend on when the test runs.
 * newStore's fallback to the home cache is checked under environment guards.
 */
#include "cache/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <filesystem>

#include "support/env_guard.hpp"
#include "support/test_support.hpp"

namespace lvc::cache {
namespace {

// The names in a directory, sorted: a temporary left behind shows up here.
std::vector<std::string> entriesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using namespace std::chrono;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::EnvGuard;
using testsupport::readAll;
using testsupport::writeAll;

// Fixed instant that the fixture's clock returns; every freshness case below is measured against
// it.
const Time kNow = sys_days{2024y / May / 1} + 12h;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  Store store() const {
    Store s = newStore(dir_.path());
    s.Now = [] { return kNow; };
    return s;
  }
  fs::path at(const std::string& relative) const { return fs::path(dir_.path()) / relative; }
  // Writes a snapshot file by hand, creating its directory.
  void put(const std::string& relative, const std::string& text) const {
    fs::create_directories(at(relative).parent_path());
    writeAll(at(relative), text);
  }

  testsupport::TempDir dir_{"lvc-cache-store"};
};

TEST(Sanitize, ReplacesSeparatorsColonsAndSpaces) {
  EXPECT_EQ(sanitize("default/default"), "default_default");
  EXPECT_EQ(sanitize("a b\\c:d"), "a_b_c_d");
  EXPECT_EQ(sanitize("ent_module_config"), "ent_module_config");
}

TEST_F(StoreTest, PartitionKeyNamesOneDirectory) {
  // "team/x y" sanitizes to team_x_y, so both the config and the mount entry land under one flat
  // directory and no nested "team" directory is created.
  ASSERT_EQ(store().saveEntModuleConfig("team/x y", Time{}, "{}"), nullptr);
  ASSERT_EQ(store().saveMountEnt("team/x y", 42, Time{}, 7), nullptr);
  EXPECT_TRUE(fs::is_regular_file(at("team_x_y/ent_module.json")));
  EXPECT_TRUE(fs::is_regular_file(at("team_x_y/mount_ent/42.json")));
  EXPECT_FALSE(fs::exists(at("team")));
}

TEST_F(StoreTest, SavesIndentedOwnerOnlyRecordAndLoadsItBack) {
  ASSERT_EQ(store().saveEntModuleConfig("p", Time{}, R"({"list":[{"ent_id":7}]})"), nullptr);
  std::string path = at("p/ent_module.json").string();
  // The stored record nests the caller's payload as parsed JSON under "payload", beside a saved_at
  // stamp taken from Now because the given Time{} is the zero time.
  EXPECT_EQ(readAll(path), R"({
  "saved_at": "2024-05-01T12:00:00Z",
  "payload": {
    "list": [
      {
        "ent_id": 7
      }
    ]
  }
})");
  EXPECT_EQ(testsupport::modeOf(path), 0600u);
  // Only the final file remains, so a successful save leaves no temporary name beside it.
  EXPECT_EQ(entriesIn(at("p")), std::vector<std::string>{"ent_module.json"});

  auto loaded = store().loadEntModuleConfig("p");
  ASSERT_TRUE(loaded) << errorText(loaded.error());
  EXPECT_EQ(loaded->savedAt, kNow);
  // The payload comes back compact, not as the indented text on disk.
  EXPECT_EQ(loaded->payload, R"({"list":[{"ent_id":7}]})");
  EXPECT_EQ(loaded->freshness, kFresh);
}

TEST_F(StoreTest, GivenTimeKeepsItsFractionInUTC) {
  // kNow minus 59 minutes plus 1.5 s is 11:01:01.5 UTC, so the stamp must keep the half second and
  // reload to exactly the same Time.
  Time given = kNow - 59min + 1500ms;
  ASSERT_EQ(store().saveEntModuleConfig("p", given, "null"), nullptr);
  EXPECT_NE(readAll(at("p/ent_module.json")).find(R"("saved_at": "2024-05-01T11:01:01.5Z")"), std::string::npos);
  auto loaded = store().loadEntModuleConfig("p");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->savedAt, given);
}

TEST_F(StoreTest, EntModuleFreshnessFollowsTheHourRule) {
  struct Case {
    const char* savedAt;  // nullptr: member absent
    const char* want;
  };
  // The one-hour cutoff is inclusive: an hour old is fresh, 61 minutes is stale, and any stamp
  // after kNow is fresh. Offsets are converted to UTC first, so 18:59+08:00 is 10:59Z and
  // therefore stale.
  const Case cases[] = {
      {"2024-05-01T11:01:00Z", kFresh},                     // 59 minutes
      {"2024-05-01T11:00:00Z", kFresh},                     // exactly an hour
      {"2024-05-01T10:59:00Z", kStale},                     // 61 minutes
      {"2024-05-01T13:00:00Z", kFresh},                     // future
      {"9999-12-31T23:59:59Z", kFresh},                     // beyond the clock's range, still future
      {"2024-05-01T18:59:00+08:00", kStale},                // 10:59 UTC
      {"2024-05-01T04:01:00.123456789-07:00", kFresh},      // 11:01 UTC
      {"0001-01-01T00:00:00Z", kStale},                     // the zero time is unset
      {nullptr, kStale},
  };
  for (const auto& c : cases) {
    // The absent case leaves saved_at out of the object entirely rather than writing an empty
    // string.
    std::string member = c.savedAt ? std::string(R"("saved_at": ")") + c.savedAt + R"(", )" : "";
    put("p/ent_module.json", "{" + member + R"("payload": {"list": []}})");
    auto loaded = store().loadEntModuleConfig("p");
    ASSERT_TRUE(loaded) << (c.savedAt ? c.savedAt : "absent") << ": " << errorText(loaded.error());
    EXPECT_EQ(loaded->freshness, c.want) << (c.savedAt ? c.savedAt : "absent");
  }
}

TEST_F(StoreTest, UnreadableOrMistypedSnapshotsFailToLoad) {
  EXPECT_NE(errorText(store().loadEntModuleConfig("p").error()).find("No such file"), std::string::npos);
  // Truncated JSON, non-JSON text, a non-object, a numeric stamp, an unparsable stamp and a stamp
  // with no zone offset must each fail the load rather than yield a stale entry.
  for (const char* text : {R"({"saved_at": "2024-05-01T1)", "not json", "[1, 2]", R"({"saved_at": 5})",
                           R"({"saved_at": "yesterday"})", R"({"saved_at": "2024-05-01T12:00:00"})"}) {
    put("p/ent_module.json", text);
    EXPECT_FALSE(store().loadEntModuleConfig("p")) << text;
  }
  // ent_id must be an integer within range: a string, a fraction and a value above the signed
  // 64-bit range are all rejected.
  for (const char* text : {R"({"ent_id": "7"})", R"({"ent_id": 1.5})", R"({"ent_id": 18446744073709551615})"}) {
    put("p/mount_ent/3.json", text);
    EXPECT_FALSE(store().loadMountEnt("p", 3)) << text;
  }
}

TEST_F(StoreTest, MountEnterpriseNeverExpires) {
  // About 400 days old, far past either freshness window, yet the mount entry still loads with its
  // stamp intact.
  Time old = kNow - 24h * 400;
  ASSERT_EQ(store().saveMountEnt("p", 42, old, 9), nullptr);
  EXPECT_EQ(testsupport::modeOf(at("p/mount_ent/42.json").string()), 0600u);
  auto loaded = store().loadMountEnt("p", 42);
  ASSERT_TRUE(loaded) << errorText(loaded.error());
  EXPECT_EQ(loaded->entId, 9);
  EXPECT_EQ(loaded->savedAt, old);
}

TEST_F(StoreTest, FailedSaveLeavesNoTemporaryFile) {
  // A directory where the snapshot goes makes the final rename fail.
  fs::create_directories(at("p/ent_module.json"));
  EXPECT_NE(store().saveEntModuleConfig("p", Time{}, "{}"), nullptr);
  EXPECT_EQ(entriesIn(at("p")), std::vector<std::string>{"ent_module.json"});

  // Payload text that is not valid JSON fails the save before any snapshot file appears.
  EXPECT_NE(store().saveEntModuleConfig("q", Time{}, "{not json"), nullptr);
  EXPECT_FALSE(fs::exists(at("q/ent_module.json")));

  writeAll(at("file"), "x");
  Store blocked = store();
  // With Root pointing at a regular file, the partition directory cannot be created beneath it, so
  // the save must return an error.
  blocked.Root = at("file").string();
  EXPECT_NE(blocked.saveMountEnt("p", 1, Time{}, 2), nullptr);
}

TEST(newStore, BlankRootMeansTheHomeCache) {
  EnvGuard home("HOME", "/home/someone");
  // An empty or whitespace-only root falls back to $HOME/.lvc/cache, but a non-blank root is kept
  // verbatim, surrounding spaces included.
  EXPECT_EQ(newStore("").Root, "/home/someone/.lvc/cache");
  EXPECT_EQ(newStore(" \t ").Root, "/home/someone/.lvc/cache");
  EXPECT_EQ(newStore(" /x ").Root, " /x ");
  {
    EnvGuard env("LVC_CACHE_DIR", " /from/env \n");
    // Unlike newStore's argument, LVC_CACHE_DIR is trimmed of surrounding whitespace, and a blank
    // value also falls back to the home cache.
    EXPECT_EQ(cacheStoreFromEnv().Root, "/from/env");
  }
  EnvGuard blank("LVC_CACHE_DIR", "   ");
  EXPECT_EQ(cacheStoreFromEnv().Root, "/home/someone/.lvc/cache");
  // Without an override, Now follows the system clock, checked here to within a minute.
  EXPECT_LT(abs(newStore("").Now() - system_clock::now()), 1min);
}

}  // namespace
}  // namespace lvc::cache
