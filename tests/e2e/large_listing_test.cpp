// A folder far larger than a page of the service's usual answers, listed whole in every output form.
#include <sys/stat.h>

#include <algorithm>

#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

// Used both as the folder size and as --size, so the whole folder comes back in one page.
constexpr int kEntries = 20000;

class LargeListingTest : public LoggedInTest {
 protected:
  // The folder is generated once per suite, after the base suite's setup.
  static void SetUpTestSuite() {
    LoggedInTest::SetUpTestSuite();
    ASSERT_TRUE(emulator_->generateFolder(101, "big", kEntries));
  }
  RunResult list(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"ls", "--mount-id", "101", "--fullpath", "/big", "--size", std::to_string(kEntries)};
    args.insert(args.end(), extra.begin(), extra.end());
    return file(args);
  }
};

// Lists the folder as JSON, as a table, with --fields and with --jq, and checks that each form
// covers every entry.
TEST_F(LargeListingTest, EveryFormPrintsEveryEntryAndTheLogStaysSmall) {
  auto json = list();
  ASSERT_EQ(json.exitCode, 0) << json.err;
  auto listing = parse(json.out);
  ASSERT_EQ(listing["list"].size(), static_cast<size_t>(kEntries));
  EXPECT_EQ(listing["count"], kEntries);
  auto named = [](const nlohmann::json& list, const std::string& name) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e["filename"] == name; });
    return it == list.end() ? nlohmann::json() : *it;
  };
  EXPECT_EQ(named(listing["list"], "报告-000010.txt")["filesize"], 370);
  // The answer is some 7 MB; its debug record holds a prefix only.
  struct stat log {};
  // The response is about 7 MB, but the debug log must stay under 1 MiB (1 << 20 bytes).
  ASSERT_EQ(::stat((sb_.configDir() + "/logs/lvc.log").c_str(), &log), 0);
  EXPECT_LT(log.st_size, 1 << 20);

  auto table = list({"-f", "table"});
  ASSERT_EQ(table.exitCode, 0) << table.err;
  // Header, rule, one line per entry, an empty line, then the count.
  EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), kEntries + 4);

  // --fields keeps only the named keys in each entry while the count stays.
  auto fields = list({"--fields", "filename,filesize"});
  ASSERT_EQ(fields.exitCode, 0) << fields.err;
  auto kept = parse(fields.out);
  EXPECT_EQ(named(kept["list"], "file-000003.txt"), (nlohmann::json{{"filename", "file-000003.txt"}, {"filesize", 111}}));
  EXPECT_EQ(kept["count"], kEntries);

  // Each filename is printed as a quoted JSON string on its own line.
  auto each = list({"--jq", ".list[] | .filename"});
  ASSERT_EQ(each.exitCode, 0) << each.err;
  EXPECT_EQ(std::count(each.out.begin(), each.out.end(), '\n'), kEntries);
  EXPECT_TRUE(each.out.starts_with("\"file-000001.txt\"\n")) << each.out.substr(0, 100);
  EXPECT_NE(each.out.find("\n\"报告-000010.txt\"\n"), std::string::npos);

  auto names = list({"--jq", "[.list[] | select(.filesize > 50000)] | length"});
  ASSERT_EQ(names.exitCode, 0) << names.err;
  // The expected count is computed from the JSON listing rather than written in, so it follows
  // whatever sizes the generator chose.
  int expected = 0;
  for (const auto& entry : listing["list"]) expected += entry["filesize"].get<int>() > 50000;
  EXPECT_EQ(names.out, std::to_string(expected) + "\n");
}

}  // namespace
}  // namespace lvc::e2e
