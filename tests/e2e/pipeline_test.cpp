#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/harness.hpp"

namespace lvc::e2e {
namespace {

TEST(Pipeline, MistypedFlagsReachTheCommandCorrected) {
  Sandbox sb;
  // Misspelt global flag: the version command sees an explicit --format json.
  auto version = sb.run({"version", "--formt", "json"});
  ASSERT_EQ(version.exitCode, 0) << version.out;
  EXPECT_EQ(nlohmann::json::parse(version.out)["edition"], "open");

  sb.env["VELORA_CLIENT_SECRET"] = "abcdefghij";
  // camelCase, a misspelling and a capitalised name in one list.
  auto list = sb.run({"config", "list", "--showValues", "--categroy=auth", "--Json"});
  ASSERT_EQ(list.exitCode, 0) << list.out << list.err;
  auto doc = nlohmann::json::parse(list.out);
  EXPECT_EQ(doc["count"], 7);
  ASSERT_EQ(doc["configs"][2]["name"], "VELORA_CLIENT_SECRET");
  EXPECT_EQ(doc["configs"][2]["current_value"], "ab******ij");
}

TEST(Pipeline, UnrepairableFlagsStillFail) {
  Sandbox sb;
  auto r = sb.run({"version", "--zz"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(nlohmann::json::parse(r.out)["error"]["message"], "unknown flag: --zz");
}

}  // namespace
}  // namespace lvc::e2e
