#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "e2e/harness.hpp"

namespace lvc::e2e {
namespace {

nlohmann::json findConfig(const nlohmann::json& doc, const std::string& name) {
  for (const auto& item : doc["configs"]) {
    if (item["name"] == name) return item;
  }
  return nullptr;
}

TEST(ConfigList, TableMasksSecrets) {
  Sandbox sb;
  sb.env["VELORA_CLIENT_SECRET"] = "abcdefghij";
  sb.env["VELORA_CLIENT_ID"] = "abcd";
  auto r = sb.run({"config", "list", "--category", "auth", "--show-values"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("ab******ij"), std::string::npos);
  EXPECT_EQ(r.out.find("abcdefghij"), std::string::npos);
  EXPECT_NE(r.out.find("****"), std::string::npos);
  EXPECT_NE(r.out.find("当前值"), std::string::npos);
  EXPECT_NE(r.out.find("(未设置)"), std::string::npos);
  EXPECT_NE(r.out.find("\n共 7 个配置项。使用 --show-values 查看当前值，--show-hidden 显示隐藏项。\n"), std::string::npos);
  EXPECT_EQ(r.out.find("LVC_CACHE_DIR"), std::string::npos);
}

// The listing is the table and its summary, the document its three members: scripts read them. The
// login store is doctor's to name.
TEST(ConfigList, ListingCarriesNothingButTheItems) {
  Sandbox sb;
  for (const auto& category : {"", "security"}) {
    std::vector<std::string> args{"config", "list"};
    if (*category != '\0') args.insert(args.end(), {"--category", category});
    auto table = sb.run(args);
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_TRUE(table.out.ends_with("个配置项。使用 --show-values 查看当前值，--show-hidden 显示隐藏项。\n")) << table.out;
    args.emplace_back("--json");
    auto doc = nlohmann::json::parse(sb.run(args).out);
    std::vector<std::string> members;
    for (const auto& [key, value] : doc.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"configs", "count", "kind"})) << category;
  }
}

// With a session bus but no loadable keyring library, doctor names the vault as the store, and why.
TEST(Doctor, LoginStoreSaysWhyTheKeyringLibraryIsNotUsed) {
  Sandbox sb;
  const std::string broken = sb.breakLibrary("libsecret-1.so.0");
  sb.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + sb.home() + "/bus";
  sb.env["VELORA_API_HOST"] = "http://127.0.0.1:1";
  sb.env["LVC_UPGRADE_URL"] = "http://127.0.0.1:1";
  auto doc = nlohmann::json::parse(sb.run({"doctor", "--json", "--timeout", "2"}).out);
  const std::string store = doc["checks"][0]["detail"]["store"];
  const std::string expected = "encrypted file vault (" + sb.configDir() +
                               "/keychain); Secret Service 不可用: 无法加载 libsecret-1.so.0 (请安装 libsecret-1-0): " +
                               broken + ": ";
  EXPECT_TRUE(store.starts_with(expected)) << store;
}

TEST(ConfigList, JsonDocument) {
  Sandbox sb;
  sb.env["VELORA_USER_CLIENT_ID"] = "";
  sb.env["LVC_PERF_DEBUG"] = std::nullopt;
  auto r = sb.run({"config", "list", "--json", "--show-values"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["kind"], "config_list");
  EXPECT_EQ(doc["count"], 18);
  EXPECT_EQ(doc["configs"].size(), 18u);
  EXPECT_EQ(doc["configs"][0]["name"], "LVC_CACHE_DIR");
  EXPECT_EQ(doc["configs"][17]["name"], "GITHUB_TOKEN");
  auto empty = findConfig(doc, "VELORA_USER_CLIENT_ID");
  EXPECT_EQ(empty["is_set"], true);
  EXPECT_FALSE(empty.contains("current_value"));
  EXPECT_EQ(empty["sensitive"], true);
  auto unset = findConfig(doc, "LVC_PERF_DEBUG");
  EXPECT_EQ(unset["is_set"], false);
  EXPECT_EQ(unset["example"], "1");
  EXPECT_FALSE(unset.contains("sensitive"));
}

TEST(ConfigList, CategoryIsCaseSensitive) {
  Sandbox sb;
  auto r = sb.run({"config", "list", "--category", "AUTH"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "没有找到匹配的配置项。\n");
}

TEST(DotEnv, ExecutableDirectoryOverridesWorkingDirectoryAndEnvironment) {
  Sandbox sb;
  std::string bin = sb.home() + "/bin";
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(LVC_BINARY, bin + "/lvc");
  std::filesystem::permissions(bin + "/lvc", std::filesystem::perms::owner_all);
  std::string work = sb.home() + "/work";
  writeFile(work + "/.env", "# settings\nLVC_KEYCHAIN_SERVICE=from-cwd\nexport LVC_CACHE_DIR=\"/tmp/cwd cache\"\n");
  writeFile(bin + "/.env", "LVC_KEYCHAIN_SERVICE='from-exe'\n");
  sb.cwd = work;
  sb.env["LVC_KEYCHAIN_SERVICE"] = "from-process";
  sb.env["LVC_CACHE_DIR"] = "/tmp/process";
  auto r = sb.run({"config", "list", "--category", "core", "--show-values", "--json"}, bin + "/lvc");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(findConfig(doc, "LVC_KEYCHAIN_SERVICE")["current_value"], "from-exe");
  EXPECT_EQ(findConfig(doc, "LVC_CACHE_DIR")["current_value"], "/tmp/cwd cache");
}

TEST(DotEnv, MalformedFileIsSkipped) {
  Sandbox sb;
  writeFile(sb.home() + "/.env", "LVC_KEYCHAIN_SERVICE=\"unterminated\n");
  sb.env["LVC_KEYCHAIN_SERVICE"] = "kept";
  auto r = sb.run({"config", "list", "--category", "core", "--show-values", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(findConfig(nlohmann::json::parse(r.out), "LVC_KEYCHAIN_SERVICE")["current_value"], "kept");
}

}  // namespace
}  // namespace lvc::e2e
