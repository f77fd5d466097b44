/*
 * Tests listToolsCacheEntries over the tools directory of the default/default partition. Only
 * regular files ending in .json whose contents decode are listed, in name order. Each entry's
 * server key is the file name without .json, and its freshness is judged against a pinned clock
 * with a seven-day window. A missing tools directory yields an empty list, while a regular file in
 * its place makes the listing fail.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cache/store.hpp"
#include "support/test_support.hpp"

namespace lvc::cache {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::writeAll;

const Time kNow = sys_days{2024y / May / 10} + 12h;

class ToolsListing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    store_ = newStore(dir_.path());
    store_.Now = [] { return kNow; };
  }
  // "default/default" sanitizes to default_default, the partition directory that every listing
  // here reads.
  fs::path tools() const { return fs::path(dir_.path()) / "default_default" / "tools"; }
  void put(const std::string& name, const std::string& savedAt) const {
    fs::create_directories(tools());
    // Each file written here decodes and carries the given stamp; the contents of the tools array
    // are not checked.
    writeAll(tools() / name, R"({"saved_at": ")" + savedAt + R"(", "tools": [{"name": "t"}]})");
  }

  testsupport::TempDir dir_{"lvc-cache-tools"};
  Store store_;
};

TEST_F(ToolsListing, ListsOnlyDecodableJSONFilesInNameOrder) {
  put("x.json", "2024-05-10T11:00:00Z");
  put("y.txt", "2024-05-10T11:00:00Z");
  put("a.json.bak", "2024-05-10T11:00:00Z");
  // A directory named like a snapshot must be skipped, as must broken JSON and a saved_at that is
  // not a timestamp.
  fs::create_directories(tools() / "z.json");
  writeAll(tools() / "broken.json", "{\"saved_at\": ");
  writeAll(tools() / "badtime.json", R"({"saved_at": "soon"})");

  auto entries = store_.listToolsCacheEntries("default/default");
  ASSERT_TRUE(entries) << errorText(entries.error());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].ServerKey, "x");
  EXPECT_EQ((*entries)[0].Freshness, kFresh);
  // kNow minus one hour, matching the stamp written into x.json.
  EXPECT_EQ((*entries)[0].SavedAt, kNow - 1h);
}

TEST_F(ToolsListing, FreshForSevenDays) {
  put("b_six_days.json", "2024-05-04T12:00:00Z");
  put("a_eight_days.json", "2024-05-02T12:00:00Z");
  put("c_future.json", "2024-06-01T00:00:00Z");
  put("d_exactly_seven.json", "2024-05-03T12:00:00Z");
  // An object with no saved_at is still listed, as stale, unlike badtime.json, whose unparsable
  // stamp drops it from the list.
  writeAll(tools() / "e_no_time.json", "{}");

  auto entries = store_.listToolsCacheEntries("default/default");
  ASSERT_TRUE(entries) << errorText(entries.error());
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : *entries) got.emplace_back(e.ServerKey, e.Freshness);
  // Exactly seven days old is still fresh, so this boundary is inclusive like the one-hour rule;
  // entries come back sorted by name regardless of the order they were written.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"a_eight_days", kStale},
                                                                    {"b_six_days", kFresh},
                                                                    {"c_future", kFresh},
                                                                    {"d_exactly_seven", kFresh},
                                                                    {"e_no_time", kStale}}));
}

TEST_F(ToolsListing, MissingDirectoryIsEmptyButAFileInItsPlaceFails) {
  auto none = store_.listToolsCacheEntries("default/default");
  ASSERT_TRUE(none) << errorText(none.error());
  EXPECT_TRUE(none->empty());

  fs::create_directories(tools().parent_path());
  writeAll(tools(), "not a directory");
  EXPECT_FALSE(store_.listToolsCacheEntries("default/default"));
}

}  // namespace
}  // namespace lvc::cache
