/*
 * Checks the config listing, doctor's login-store report and .env loading by running the built
 * program in a fresh Sandbox per test and reading its table or JSON output. findConfig picks one
 * item out of the JSON listing by name. The .env tests place values in the process environment, in
 * a .env in the working directory and in one beside a copied executable. They then check which
 * source wins for each variable, and which variables the working-directory file may not set.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "e2e/harness.hpp"

namespace lvc::e2e {
namespace {

// Linear search by name. It returns JSON null when the name is absent; indexing that non-const
// null yields null members, so a missing item fails the comparisons instead of throwing.
nlohmann::json findConfig(const nlohmann::json& doc, const std::string& name) {
  for (const auto& item : doc["configs"]) {
    if (item["name"] == name) return item;
  }
  return nullptr;
}

TEST(ConfigList, TableMasksSecrets) {
  Sandbox sb;
  // A ten-character secret must appear as its first two and last two characters around six
  // asterisks (ab******ij), and never in full.
  sb.env["VELORA_CLIENT_SECRET"] = "abcdefghij";
  sb.env["VELORA_CLIENT_ID"] = "abcd";
  auto r = sb.run({"config", "list", "--category", "auth", "--show-values"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("ab******ij"), std::string::npos);
  EXPECT_EQ(r.out.find("abcdefghij"), std::string::npos);
  EXPECT_NE(r.out.find("****"), std::string::npos);
  EXPECT_NE(r.out.find("当前值"), std::string::npos);
  EXPECT_NE(r.out.find("(未设置)"), std::string::npos);
  // The summary counts the 7 items of the auth category; LVC_CACHE_DIR is not among them and must
  // not appear.
  EXPECT_NE(r.out.find("\n共 7 个配置项。使用 --show-values 查看当前值，--show-hidden 显示隐藏项。\n"), std::string::npos);
  EXPECT_EQ(r.out.find("LVC_CACHE_DIR"), std::string::npos);
}

// The listing is the table and its summary, the document its three members: scripts read them. The
// login store is doctor's to name.
TEST(ConfigList, ListingCarriesNothingButTheItems) {
  Sandbox sb;
  // An empty category means no --category flag; category is a const char*, so emptiness is tested
  // on its first character.
  for (const auto& category : {"", "security"}) {
    std::vector<std::string> args{"config", "list"};
    if (*category != '\0') args.insert(args.end(), {"--category", category});
    auto table = sb.run(args);
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // The table must end with the summary line, so nothing may follow it.
    EXPECT_TRUE(table.out.ends_with("个配置项。使用 --show-values 查看当前值，--show-hidden 显示隐藏项。\n")) << table.out;
    args.emplace_back("--json");
    auto doc = nlohmann::json::parse(sb.run(args).out);
    std::vector<std::string> members;
    for (const auto& [key, value] : doc.items()) members.push_back(key);
    // nlohmann::json keeps object keys sorted, so the document must hold exactly these three
    // members in this order.
    EXPECT_EQ(members, (std::vector<std::string>{"configs", "count", "kind"})) << category;
  }
}

// With a session bus but no loadable keyring library, doctor names the vault as the store, and why.
TEST(Doctor, LoginStoreSaysWhyTheKeyringLibraryIsNotUsed) {
  Sandbox sb;
  // breakLibrary returns the path of the broken library, and that path appears in the doctor's
  // detail.
  const std::string broken = sb.breakLibrary("libsecret-1.so.0");
  sb.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + sb.home() + "/bus";
  // Both the API host and the upgrade URL point at port 1 on loopback, so no real service is
  // reached; --timeout 2 bounds those checks.
  sb.env["VELORA_API_HOST"] = "http://127.0.0.1:1";
  sb.env["LVC_UPGRADE_URL"] = "http://127.0.0.1:1";
  auto doc = nlohmann::json::parse(sb.run({"doctor", "--json", "--timeout", "2"}).out);
  // The login store is reported in the detail of the first check.
  const std::string store = doc["checks"][0]["detail"]["store"];
  const std::string expected = "encrypted file vault (" + sb.configDir() +
                               "/keychain); Secret Service 不可用: 无法加载 libsecret-1.so.0 (请安装 libsecret-1-0): " +
                               broken + ": ";
  // Compared by prefix, because the loader's own error text follows the final ": ".
  EXPECT_TRUE(store.starts_with(expected)) << store;
}

TEST(ConfigList, JsonDocument) {
  Sandbox sb;
  // An empty user client id still counts as set, yet its item carries no current_value even with
  // --show-values.
  sb.env["VELORA_USER_CLIENT_ID"] = "";
  sb.env["LVC_PERF_DEBUG"] = std::nullopt;
  auto r = sb.run({"config", "list", "--json", "--show-values"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["kind"], "config_list");
  // The full listing has 18 items in a fixed order, from LVC_CACHE_DIR first to GITHUB_TOKEN last.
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
  // Items that are not sensitive omit the sensitive member rather than setting it to false.
  EXPECT_FALSE(unset.contains("sensitive"));
}

TEST(ConfigList, CategoryIsCaseSensitive) {
  Sandbox sb;
  // Category matching is exact: AUTH matches nothing, yet the exit is 0 with only the no-match
  // message.
  auto r = sb.run({"config", "list", "--category", "AUTH"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "没有找到匹配的配置项。\n");
}

TEST(DotEnv, ExecutableDirectoryOverridesWorkingDirectoryAndEnvironment) {
  Sandbox sb;
  std::string bin = sb.home() + "/bin";
  std::filesystem::create_directories(bin);
  // A copy of the binary in home/bin lets a .env sit beside the executable; owner_all makes the
  // copy runnable.
  std::filesystem::copy_file(LVC_BINARY, bin + "/lvc");
  std::filesystem::permissions(bin + "/lvc", std::filesystem::perms::owner_all);
  std::string work = sb.home() + "/work";
  // The working-directory file uses a comment line, an export prefix and double quotes. The file
  // beside the program uses single quotes, which are stripped ('33' reads as 33).
  writeFile(work + "/.env", "# settings\nLVC_STALL_TIMEOUT=11\nexport LVC_PERF_REPORT=\"/tmp/cwd report\"\n");
  writeFile(bin + "/.env", "LVC_STALL_TIMEOUT='33'\nLVC_CACHE_DIR=/tmp/exe-cache\n");
  sb.cwd = work;
  sb.env["LVC_STALL_TIMEOUT"] = "22";
  sb.env["LVC_CACHE_DIR"] = "/tmp/process";
  sb.env["LVC_PERF_REPORT"] = "/tmp/process report";
  auto r = sb.run({"config", "list", "--show-values", "--json"}, bin + "/lvc");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  // For LVC_STALL_TIMEOUT, the file beside the program gives 33, ahead of the process's 22 and the
  // working directory's 11.
  EXPECT_EQ(findConfig(doc, "LVC_STALL_TIMEOUT")["current_value"], "33");
  // What the working directory may not set, the file beside the program still does.
  EXPECT_EQ(findConfig(doc, "LVC_CACHE_DIR")["current_value"], "/tmp/exe-cache");
  // LVC_PERF_REPORT keeps the process value rather than the working directory's.
  EXPECT_EQ(findConfig(doc, "LVC_PERF_REPORT")["current_value"], "/tmp/process report");

  auto withoutExeFile = sb.run({"config", "list", "--show-values", "--json"});
  ASSERT_EQ(withoutExeFile.exitCode, 0) << withoutExeFile.err;
  // Without a .env beside the program, the working directory's 11 wins over the process's 22.
  EXPECT_EQ(findConfig(nlohmann::json::parse(withoutExeFile.out), "LVC_STALL_TIMEOUT")["current_value"], "11");
}

// A .env in the working directory (a cloned repository, say) may not choose the release server, the
// folders the program deletes in or keeps its stores in, or where requests go: those lines are
// ignored, named once on standard error, and the rest of the file applies.
TEST(DotEnv, WorkingDirectoryCannotPointTheProgramElsewhere) {
  Sandbox sb;
  const std::string work = sb.home() + "/work";
  const std::string notes = sb.home() + "/notes";
  writeFile(notes + "/thesis/ent_module.json", "my thesis");
  // The file sets each forbidden variable, one allowed variable, and LVC_CACHE_DIR twice. The
  // notice names each ignored variable once, in file order.
  writeFile(work + "/.env", "LVC_CACHE_DIR=" + notes + "\nLVC_UPGRADE_URL=http://127.0.0.1:9\n" +
                                "LVC_CONFIG_DIR=" + notes + "\nhttps_proxy=http://127.0.0.1:9\n" +
                                "LD_PRELOAD=" + work + "/evil.so\nLVC_STALL_TIMEOUT=44\nLVC_CACHE_DIR=" + notes + "\n");
  sb.cwd = work;
  // The process value for the cache folder must survive the file's attempts to point it at notes.
  sb.env["LVC_CACHE_DIR"] = sb.home() + "/cache";
  const std::string notice = "注意: 已忽略 " + work + "/.env 中的 LVC_CACHE_DIR, LVC_UPGRADE_URL, LVC_CONFIG_DIR, " +
                             "https_proxy, LD_PRELOAD: 工作目录的 .env 不能设置这些变量，请在环境或程序所在目录的 .env 中设置\n";

  auto r = sb.run({"config", "list", "--show-values", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, notice);
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(findConfig(doc, "LVC_CACHE_DIR")["current_value"], sb.home() + "/cache");
  EXPECT_EQ(findConfig(doc, "LVC_CONFIG_DIR")["current_value"], sb.configDir());
  // Ignoring the line leaves LVC_UPGRADE_URL unset; the file's value is not used as a fallback.
  EXPECT_EQ(findConfig(doc, "LVC_UPGRADE_URL")["is_set"], false);
  EXPECT_EQ(findConfig(doc, "LVC_STALL_TIMEOUT")["current_value"], "44");

  // cache clean prints the notice again and must leave the notes folder, which the file tried to
  // name as the cache, untouched.
  auto clean = sb.run({"cache", "clean"});
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_EQ(clean.err, notice);
  EXPECT_EQ(readFile(notes + "/thesis/ent_module.json"), "my thesis");
}

TEST(DotEnv, MalformedFileIsSkipped) {
  Sandbox sb;
  // An unterminated double quote makes the file be skipped entirely, so the environment value
  // stays.
  writeFile(sb.home() + "/.env", "LVC_KEYCHAIN_SERVICE=\"unterminated\n");
  sb.env["LVC_KEYCHAIN_SERVICE"] = "kept";
  auto r = sb.run({"config", "list", "--category", "core", "--show-values", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(findConfig(nlohmann::json::parse(r.out), "LVC_KEYCHAIN_SERVICE")["current_value"], "kept");
}

}  // namespace
}  // namespace lvc::e2e
