#ifdef LVC_EMULATOR_BINARY
// Library files with the library's own credentials: how the credentials are found (automatic binding
// and its hour-long cache, flags, environment), whole transfers in and out, and the help.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "auth/org_bind_cache.hpp"
#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const char* const kLongMissingCredentials =
    "请提供库授权参数: 通过 --org-id/--mount-id 自动获取库授权(绑定后 1 小时内可省略), 或设置 "
    "--org-client-id/--org-client-secret (环境变量 VELORA_ORG_CLIENT_ID/VELORA_ORG_CLIENT_SECRET)";

class EntFileTest : public EmulatorTest {
 protected:
  void withEnterpriseCredentials() {
    sb_.env["VELORA_CLIENT_ID"] = "emu-client-id";
    sb_.env["VELORA_CLIENT_SECRET"] = "emu-client-secret";
  }
  void withLibraryCredentials() {
    sb_.env["VELORA_ORG_CLIENT_ID"] = "emu-org-client-1";
    sb_.env["VELORA_ORG_CLIENT_SECRET"] = "emu-org-secret-1";
  }
  RunResult entFile(std::vector<std::string> args) {
    args.insert(args.begin(), {"ent", "file"});
    return sb_.run(args);
  }
  static size_t bindCalls() { return requestsTo("/m-open/1/org/bind").size(); }
  // The library credentials the last request on path was signed with.
  static std::string orgClientIdSentTo(const std::string& path) {
    auto sent = requestsTo(path);
    return sent.empty() ? "(none)" : sent.back()["params"].value("org_client_id", std::string());
  }
  static std::string errorMessage(const RunResult& r) {
    return parse(r.out)["error"].value("message", std::string());
  }
  // Every binding kept in the sandbox expires now, as an hour later would find it.
  void expireBindings() {
    auto cache = auth::loadOrgBindCache(sb_.configDir());
    ASSERT_FALSE(cache.empty());
    for (auto& [key, entry] : cache) entry.ExpiresAt = auth::now() - std::chrono::seconds(1);
    ASSERT_EQ(auth::saveOrgBindCache(sb_.configDir(), cache), nullptr);
  }
  static std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
    return bytes;
  }
};

// One binding per key within the hour; "last_bind" serves commands without library flags until it
// expires, after which they fail with the long message and a library flag binds afresh.
TEST_F(EntFileTest, AutomaticBindingIsCachedForAnHourAndServesLaterCommands) {
  withEnterpriseCredentials();
  auto r = entFile({"stat", "--mount-id", "101"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(parse(r.out)["mount_id"], 101) << r.out;
  EXPECT_EQ(bindCalls(), 1u);
  EXPECT_EQ(orgClientIdSentTo("/m-open/1/file/stat"), "emu-org-client-1");

  r = entFile({"ls", "--mount-id", "101"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(bindCalls(), 1u) << "the same key within the hour";

  r = entFile({"ls", "--org-id", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(bindCalls(), 2u) << "another library is another key";
  EXPECT_EQ(orgClientIdSentTo("/m-open/1/file/ls"), "emu-org-client-2");

  r = entFile({"ls"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(orgClientIdSentTo("/m-open/1/file/ls"), "emu-org-client-2") << "the most recent binding";
  EXPECT_EQ(bindCalls(), 2u);

  expireBindings();
  emulator_->clearRequests();
  r = entFile({"ls"});
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_EQ(errorMessage(r), kLongMissingCredentials);
  EXPECT_EQ(requestCount(), 0u);

  r = entFile({"ls", "--mount-id", "101"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(bindCalls(), 1u) << "an expired entry is bound again";
}

// Library credentials by flag or by environment, each flag over its variable; binding flags need the
// enterprise credentials; nothing at all fails before any request.
TEST_F(EntFileTest, ExplicitCredentialsByFlagAndEnvironment) {
  struct Case {
    const char* name;
    std::optional<std::string> envId, envSecret;
    std::vector<std::string> args;
    int exitCode;
    std::string signedWith;  // empty: no request
    std::string message;
  };
  const Case cases[] = {
      {"environment", "emu-org-client-2", "emu-org-secret-2", {"stat"}, 0, "emu-org-client-2", ""},
      {"flags over the environment", "emu-org-client-2", "wrong",
       {"stat", "--org-client-id", "emu-org-client-1", "--org-client-secret", "emu-org-secret-1"}, 0,
       "emu-org-client-1", ""},
      {"secret flag, id from its variable", "emu-org-client-1", std::nullopt,
       {"--org-client-secret", "emu-org-secret-1", "stat"}, 0, "emu-org-client-1", ""},
      {"nothing", std::nullopt, std::nullopt, {"stat"}, 2, "", kLongMissingCredentials},
      {"half a pair", std::nullopt, std::nullopt, {"stat", "--org-client-id", "emu-org-client-2"}, 3, "",
       "--org-client-id 与 --org-client-secret 须同时提供 (或由环境变量 VELORA_ORG_CLIENT_ID/VELORA_ORG_CLIENT_SECRET "
       "补全)"},
      {"binding without enterprise credentials", "emu-org-client-1", "emu-org-secret-1",
       {"stat", "--mount-id", "101"}, 2, "",
       "自动获取库授权需要企业凭证，请通过 --client-id/--client-secret 或环境变量 "
       "VELORA_CLIENT_ID/VELORA_CLIENT_SECRET 设置"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sb_.env["VELORA_ORG_CLIENT_ID"] = c.envId;
    sb_.env["VELORA_ORG_CLIENT_SECRET"] = c.envSecret;
    emulator_->clearRequests();
    auto r = entFile(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    if (c.signedWith.empty()) {
      EXPECT_EQ(requestCount(), 0u);
      EXPECT_EQ(errorMessage(r), c.message);
    } else {
      EXPECT_EQ(orgClientIdSentTo("/m-open/1/file/stat"), c.signedWith);
    }
  }
}

// A binding serves only the enterprise application that made it, and half a pair of another library's
// credentials never reaches it; logging out and cleaning the cache forget every binding.
TEST_F(EntFileTest, BindingsServeOnlyTheirOwnerAndGoWithLogoutAndCacheClean) {
  withEnterpriseCredentials();
  ASSERT_EQ(entFile({"stat", "--mount-id", "101"}).exitCode, 0);
  emulator_->clearRequests();
  auto r = entFile({"del", "--org-client-id", "emu-org-client-2", "--fullpath", "Documents", "--destroy", "--yes"});
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_EQ(requestCount(), 0u);

  r = sb_.run({"ent", "--client-secret", "wrong-secret", "file", "stat"});
  EXPECT_EQ(r.exitCode, 2) << "another secret finds no binding: " << r.out;
  EXPECT_EQ(requestCount(), 0u);

  for (const std::vector<std::string>& forget : {std::vector<std::string>{"auth", "logout"},
                                                  std::vector<std::string>{"cache", "clean"}}) {
    ASSERT_EQ(entFile({"stat", "--mount-id", "101"}).exitCode, 0);
    ASSERT_FALSE(auth::loadOrgBindCache(sb_.configDir()).empty());
    ASSERT_EQ(sb_.run(forget).exitCode, 0) << forget[0];
    EXPECT_TRUE(auth::loadOrgBindCache(sb_.configDir()).empty()) << forget[0];
  }
}

// A failed binding is a plain error wrapping the service's, whose category decides the exit code.
TEST_F(EntFileTest, FailedBindingWrapsTheServiceError) {
  withEnterpriseCredentials();
  auto r = entFile({"stat", "--mount-id", "999"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(errorMessage(r).rfind("自动获取库授权失败: ", 0), 0u) << r.out;
  EXPECT_EQ(requestsTo("/m-open/1/file/stat").size(), 0u);
}

// Several parts up with the library upload protocol, the same bytes down; a second upload of the same
// content is instant.
TEST_F(EntFileTest, MultiPartUploadAndDownloadRoundTripByteForByte) {
  withLibraryCredentials();
  const std::string bytes = patterned(5000);
  const std::string local = sb_.home() + "/data.bin";
  writeFile(local, bytes);
  auto up = entFile({"create-file", "--file", local, "--fullpath", "/in/data.bin", "--chunk-size", "1024",
                     "--overwrite", "1", "--op-name", "Bot"});
  ASSERT_EQ(up.exitCode, 0) << up.out << up.err;
  EXPECT_NE(up.err.find("正在计算文件哈希: " + local + "\n"), std::string::npos) << up.err;
  EXPECT_NE(up.err.find("上传完成 (已上传): in/data.bin\n"), std::string::npos) << up.err;
  EXPECT_EQ(parse(up.out)["state"], 0) << up.out;
  const auto parts = requestsTo("/upload_part");
  EXPECT_EQ(parts.size(), 5u);
  const auto init = requestsTo("/upload_init");
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0]["params"].value("org_client_id", ""), "emu-org-client-1");
  EXPECT_FALSE(init[0]["headers"].contains("x-vl-token"));
  const auto registration = requestsTo("/m-open/1/file/create_file");
  ASSERT_EQ(registration.size(), 1u);
  EXPECT_EQ(registration[0]["params"].value("overwrite", ""), "1");
  EXPECT_EQ(registration[0]["params"].value("op_name", ""), "Bot");

  auto again = entFile({"create-file", "--file", local, "--fullpath", "/in/copy.bin"});
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_NE(again.err.find("上传完成 (秒传（哈希命中）): in/copy.bin"), std::string::npos) << again.err;

  // Without --output the addresses are the result; with it, the file itself.
  auto addresses = entFile({"download", "--fullpath", "/in/data.bin"});
  ASSERT_EQ(addresses.exitCode, 0) << addresses.out;
  EXPECT_EQ(parse(addresses.out)["urls"].size(), 1u) << addresses.out;
  const std::string out = sb_.home() + "/down/data.bin";
  auto down = entFile({"download", "--fullpath", "/in/data.bin", "--output", out});
  ASSERT_EQ(down.exitCode, 0) << down.out << down.err;
  EXPECT_TRUE(readFile(out) == bytes);
  EXPECT_EQ(down.out, "") << "progress and notices go to standard error";
  EXPECT_NE(down.err.find("下载完成: " + out), std::string::npos) << down.err;
}

// The answer is printed when it holds no address; a broken transfer leaves only the partial file.
TEST_F(EntFileTest, DownloadWithoutAddressPrintsTheAnswerAndABrokenOneKeepsOnlyThePartFile) {
  withLibraryCredentials();
  const std::string out = sb_.home() + "/readme.txt";
  emulator_->addFault({{"path", "/m-open/1/file/download_url"}, {"kind", "error_body"}, {"body", R"({"urls": []})"}});
  auto r = entFile({"download", "--fullpath", "/readme.txt", "--output", out});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(parse(r.out), json::parse(R"({"urls": []})"));
  EXPECT_FALSE(exists(out));

  emulator_->addFault({{"path", "/__download/*"}, {"kind", "cut_body"}, {"after_bytes", 3}});
  r = entFile({"download", "--fullpath", "/readme.txt", "--output", out});
  EXPECT_NE(r.exitCode, 0) << r.out << r.err;
  EXPECT_FALSE(exists(out));
  ASSERT_TRUE(exists(out + ".part"));
  EXPECT_EQ(readFile(out + ".part"), "wel");
}

// What one command writes, a later one reads: copies under a new name, tags, deletion by tag into the
// recycle bin and back, shared links until they close, and the batch queue.
TEST_F(EntFileTest, LaterCommandsSeeWhatEarlierOnesWrote) {
  withLibraryCredentials();
  auto ok = [&](std::vector<std::string> args) {
    auto r = entFile(std::move(args));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return parse(r.out);
  };
  ok({"create-folder", "--fullpath", "/Team"});
  EXPECT_EQ(ok({"copy", "--from-fullpath", "/readme.txt", "--fullpath", "/Team/notes.txt"})["fullpath"],
            "Team/notes.txt");
  ok({"add-tag", "--fullpath", "/Team/notes.txt", "--tag", "draft;q3"});
  ok({"del-tag", "--fullpath", "/Team/notes.txt", "--tag", "q3"});
  json listed = ok({"ls", "--fullpath", "/Team"});
  ASSERT_EQ(listed["list"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["list"][0]["property"]["tag"], "draft");
  EXPECT_EQ(ok({"search", "--keywords", "draft"})["count"], 1);

  ok({"del", "--tag", "draft", "--path", "/Team"});
  EXPECT_EQ(ok({"ls", "--fullpath", "/Team"})["count"], 0);
  EXPECT_EQ(ok({"recycle", "--keyword", "notes"})["list"][0]["fullpath"], "Team/notes.txt");
  ok({"recover", "--fullpaths", "/Team/notes.txt"});
  EXPECT_EQ(ok({"move", "--fullpath", "/Team/notes.txt", "--dest-fullpath", "/Team/final.txt"})["fullpath"],
            "Team/final.txt");
  EXPECT_EQ(ok({"history", "--fullpath", "/Team/final.txt"})["count"], 1);

  const json link = ok({"link", "--fullpath", "/Team/final.txt", "--password", "pw"});
  json links = ok({"links"});
  ASSERT_EQ(links.size(), 1u) << links.dump();
  EXPECT_EQ(links[0]["link"], link["link"]);
  EXPECT_EQ(links[0]["password"], true);
  ok({"link-close", "--code", link["code"].get<std::string>()});
  EXPECT_EQ(ok({"links"}), json::array());

  ok({"del", "--fullpath", "/Team/final.txt"});
  const std::string queue = ok({"del-completely", "--fullpaths", "/Team/final.txt"})["queue_id"];
  EXPECT_EQ(ok({"queue-status", "--queue-id", queue})["fullpath"], "/Team/final.txt");
  EXPECT_EQ(ok({"recycle"})["count"], 0);
}

// --org-id and --mount-id leave the help when only library credentials are configured (the .env file
// counts), and still bind when given.
TEST_F(EntFileTest, BindingFlagsLeaveTheHelpWhenOnlyLibraryCredentialsAreSet) {
  struct Case {
    const char* name;
    std::optional<std::string> orgClientId, clientId;
    std::string dotEnv;
    bool hidden;
  };
  const Case cases[] = {
      {"library credentials only", "emu-org-client-1", std::nullopt, "", true},
      {"from the .env file", std::nullopt, std::nullopt, "VELORA_ORG_CLIENT_ID=emu-org-client-1\n", true},
      {"enterprise credentials too", "emu-org-client-1", "emu-client-id", "", false},
      {"neither", std::nullopt, std::nullopt, "", false},
  };
  sb_.cwd = sb_.home() + "/work";
  fs::create_directories(sb_.cwd);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sb_.env["VELORA_ORG_CLIENT_ID"] = c.orgClientId;
    sb_.env["VELORA_CLIENT_ID"] = c.clientId;
    writeFile(sb_.cwd + "/.env", c.dotEnv);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"ent", "file", "--help"},
                                                 std::vector<std::string>{"ent", "file", "ls", "--help"}}) {
      auto r = sb_.run(args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      // The long help names them too: the flag lines are what must go.
      EXPECT_EQ(r.out.find("--mount-id int") == std::string::npos, c.hidden) << r.out;
      EXPECT_EQ(r.out.find("--org-id string") == std::string::npos, c.hidden) << r.out;
      EXPECT_NE(r.out.find("--org-client-id string"), std::string::npos) << r.out;
    }
  }
  sb_.env["VELORA_ORG_CLIENT_ID"] = "emu-org-client-1";
  sb_.env["VELORA_CLIENT_ID"] = std::nullopt;
  auto r = sb_.run({"ent", "file", "stat", "--mount-id", "102", "--client-id", "emu-client-id", "--client-secret",
                    "emu-client-secret"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(orgClientIdSentTo("/m-open/1/file/stat"), "emu-org-client-2");
}

}  // namespace
}  // namespace lvc::e2e
#endif
