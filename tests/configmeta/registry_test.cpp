/*
 * Tests the configuration registry. registerItem records a named item with category, description,
 * default, example and sensitivity. all() lists items by category rank and then by name.
 * byCategory filters on the exact category. resolve reads the matching environment variable and
 * masks sensitive values through maskValue. Each test registers names under its own prefix and
 * reads results through namesWithPrefix.
 */
#include "configmeta/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "support/env_guard.hpp"

namespace lvc::configmeta {
namespace {

// The registry is process-wide, so each test registers names of its own.
std::vector<std::string> namesWithPrefix(const std::vector<ConfigItem>& items, std::string_view prefix) {
  // Names are kept in the order all() returned them, so the ordering test sees the registry's
  // sort.
  std::vector<std::string> out;
  for (const auto& i : items) {
    if (i.name.starts_with(prefix)) out.push_back(i.name);
  }
  return out;
}

// The ranks are core and unknown categories 0, auth 1, network 2, debug 5 and external 6. Within
// auth, "ORD_B" precedes "ORD_c" because 'B' (0x42) sorts before 'c' (0x63) byte-wise.
TEST(Registry, ListsByCategoryRankThenNameInByteOrder) {
  registerItem("ORD_b", "debug", "", "", "", false);
  registerItem("ORD_a", "external", "", "", "", false);
  registerItem("ORD_c", "auth", "", "", "", false);
  registerItem("ORD_B", "auth", "", "", "", false);
  registerItem("ORD_z", "mystery", "", "", "", false);  // unknown categories rank with core
  registerItem("ORD_y", "core", "", "", "", false);
  registerItem("ORD_x", "network", "", "", "", false);
  EXPECT_EQ(namesWithPrefix(all(), "ORD_"),
            (std::vector<std::string>{"ORD_y", "ORD_z", "ORD_B", "ORD_c", "ORD_x", "ORD_b", "ORD_a"}));
}

TEST(Registry, FirstRegistrationWins) {
  registerItem("DUP_VAR", "core", "first", "d1", "e1", false);
  // The second call is ignored in full, including its different category and sensitive=true.
  registerItem("DUP_VAR", "auth", "second", "d2", "e2", true);
  auto items = all();
  auto n = std::count_if(items.begin(), items.end(), [](const ConfigItem& i) { return i.name == "DUP_VAR"; });
  EXPECT_EQ(n, 1);
  auto it = std::find_if(items.begin(), items.end(), [](const ConfigItem& i) { return i.name == "DUP_VAR"; });
  ASSERT_NE(it, items.end());
  EXPECT_EQ(it->description, "first");
  EXPECT_EQ(it->category, "core");
  EXPECT_EQ(it->defaultValue, "d1");
  EXPECT_EQ(it->example, "e1");
  EXPECT_FALSE(it->sensitive);
  EXPECT_FALSE(it->hidden);
}

TEST(Registry, ByCategoryMatchesExactly) {
  registerItem("CAT_ONE", "security", "", "", "", false);
  registerItem("CAT_TWO", "security", "", "", "", false);
  registerItem("CAT_THREE", "runtime", "", "", "", false);
  EXPECT_EQ(namesWithPrefix(byCategory("security"), "CAT_"), (std::vector<std::string>{"CAT_ONE", "CAT_TWO"}));
  // Category matching is case-sensitive, and an empty category matches nothing.
  EXPECT_TRUE(byCategory("SECURITY").empty());
  EXPECT_TRUE(byCategory("").empty());
}

TEST(Registry, ResolveReportsSetAndMasksSecrets) {
  registerItem("RES_SECRET", "auth", "", "", "", true);
  registerItem("RES_PLAIN", "core", "", "", "", false);
  struct Case {
    const char* name;
    const char* value;  // null: unset
    std::string shown;
    bool set;
  };
  // Ten sensitive characters keep two at each end. Four or fewer are fully starred. An empty value
  // counts as set but shows empty. An unset variable reports set=false. Unregistered names are
  // shown as-is.
  const Case cases[] = {
      {"RES_SECRET", "abcdefghij", "ab******ij", true},
      {"RES_SECRET", "abcd", "****", true},
      {"RES_SECRET", "", "", true},
      {"RES_SECRET", nullptr, "", false},
      {"RES_PLAIN", "abcdefghij", "abcdefghij", true},
      {"RES_PLAIN", "", "", true},
      {"RES_UNREGISTERED", "visible", "visible", true},
  };
  for (const Case& c : cases) {
    // A null value makes EnvGuard unset the variable. Each iteration restores it on leaving scope.
    testsupport::EnvGuard env(c.name, c.value ? std::optional<std::string>(c.value) : std::nullopt);
    Resolved r = resolve(c.name);
    EXPECT_EQ(r.value, c.shown) << c.name << "=" << (c.value ? c.value : "(unset)");
    EXPECT_EQ(r.set, c.set) << c.name;
  }
}

TEST(MaskValue, KeepsLengthAndCountsBytes) {
  // The length is kept. Up to four bytes are all starred; longer values keep the first two and
  // last two bytes. Counting is by bytes, so the six-byte multi-byte input keeps two bytes at each
  // end and stars the two middle ones.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},          {"a", "*"},           {"abcd", "****"},           {"abcde", "ab*de"},
      {"abcdef", "ab**ef"}, {"0123456789", "01******89"}, {"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8**\x96\x87"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(maskValue(in), out) << in;
}

TEST(CategoryRank, FollowsTheListingOrder) {
  const std::pair<const char*, int> cases[] = {{"core", 0},    {"auth", 1},  {"network", 2},  {"security", 3},
                                               {"runtime", 4}, {"debug", 5}, {"external", 6}, {"Auth", 0},
                                               {"", 0}};
  // Ranks match the listing order. Lookup is case-sensitive, so "Auth" and "" fall to rank 0.
  for (const auto& [cat, rank] : cases) EXPECT_EQ(categoryRank(cat), rank) << cat;
}

}  // namespace
}  // namespace lvc::configmeta
