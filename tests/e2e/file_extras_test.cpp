/*
 * End-to-end tests that run the command-line tool against an emulator process and check what its
 * file commands send: links, comments and mentions, reminders, lifecycle rules and permissions.
 * Bad options must fail locally with exit code 3 and make no request. Good options must reach the
 * expected endpoint with the expected parameters, which sentTo reads back from the emulator's
 * request log. Tests clear that log between commands so that each sentTo sees one request. The
 * cache directory is placed under the sandbox home so module snapshots can be seeded and
 * inspected.
 */
#ifdef LVC_EMULATOR_BINARY
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

using nlohmann::json;

// Links, comments, reminders, lifecycle rules and permissions against the emulator.
class FileExtrasTest : public LoggedInTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp runs, so any command that setup runs already uses the sandbox
    // cache directory.
    sb_.env["LVC_CACHE_DIR"] = cacheDir();
    LoggedInTest::SetUp();
  }

  std::string cacheDir() const { return sb_.home() + "/cache"; }
  // The parameters of the one request the command made to path.
  json sentTo(const std::string& path) {
    // EXPECT rather than ASSERT, so the test goes on and reports every mismatch. With no request
    // it returns an empty object, so later lookups yield null instead of failing on an empty
    // vector. With several requests the last one is used.
    auto sent = requestsTo(path);
    EXPECT_EQ(sent.size(), 1u) << path;
    return sent.empty() ? json::object() : sent.back()["params"];
  }

  struct Rejection {
    std::vector<std::string> args;
    std::string message;
  };
  // Each case must exit with 3 and print its message on stdout. The message printed on failure
  // uses args[1], so every case needs at least two arguments.
  void expectRejectedLocally(const std::vector<Rejection>& cases) {
    for (const auto& c : cases) {
      auto r = file(c.args);
      EXPECT_EQ(r.exitCode, 3) << c.args[1] << "\n" << r.out << r.err;
      EXPECT_NE(r.out.find(c.message), std::string::npos) << c.message << "\n" << r.out;
    }
    // Checked once after all cases, so a single request from any case fails the test.
    EXPECT_EQ(requestCount(), 0u);
  }
};

std::vector<std::string> linkCreate(std::vector<std::string> extra) {
  // Base arguments name readme.txt in library 101 as a file (--dir 0). The extra options are
  // appended after them.
  std::vector<std::string> args{"link", "create", "--mount-id", "101", "--fullpath", "readme.txt", "--dir", "0"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST_F(FileExtrasTest, LinkOptionRulesRejectBeforeAnyRequest) {
  // Covers these rules: scope 3 requires authems; authems entries are split on ';' and each must
  // be a phone number or email; scope 0 (anonymous) forbids --edit; --auth must be one of the
  // listed codes; malformed --deadline and --startline values fail.
  expectRejectedLocally({
      {linkCreate({"--scope", "3"}), "authems 不允许为空"},
      {linkCreate({"--scope", "3", "--authems", "13912345678; not-an-id"}), "authems 格式错误，需为手机号或邮箱: not-an-id"},
      {linkCreate({"--edit", "--scope", "0"}), "匿名访问的外链无法开启编辑权限"},
      {linkCreate({"--auth", "011"}), R"(--auth 的值 \"011\" 不合法，允许值: 100, 110, 111, 101, 001)"},
      {linkCreate({"--deadline", "3q"}), "--deadline 的值"},
      {linkCreate({"--startline", "0"}), "--startline 的值"},
  });
}

TEST_F(FileExtrasTest, AcceptedLinkOptionsTravelAsParameters) {
  auto created = file(linkCreate({"--authems", "ann@example.com", "--scope", "0", "--keep"}));
  ASSERT_EQ(created.exitCode, 0) << created.out << created.err;
  auto sent = sentTo("/m-api/1/file/create_file_link");
  EXPECT_EQ(sent["authems"], "ann@example.com");
  // No --deadline was given, so "2d" is the default the command fills in. The bare --keep flag
  // becomes "1".
  EXPECT_EQ(sent["deadline"], "2d");
  EXPECT_EQ(sent["keep"], "1");
  EXPECT_EQ(sent["fullpath"], "readme.txt");
  const std::string code = parse(created.out)["code"];

  emulator_->clearRequests();
  // An empty --scope value drops the scope parameter entirely rather than sending an empty string.
  ASSERT_EQ(file(linkCreate({"--edit", "--scope", ""})).exitCode, 0);
  sent = sentTo("/m-api/1/file/create_file_link");
  EXPECT_EQ(sent["edit"], "1");
  EXPECT_FALSE(sent.contains("scope"));

  // Update and detail need no library id; an update re-sends the option defaults.
  emulator_->clearRequests();
  auto updated = sb_.run({"file", "link", "update", "--code", code});
  ASSERT_EQ(updated.exitCode, 0) << updated.out;
  sent = sentTo("/m-api/1/file/update_file_link");
  EXPECT_EQ(sent["deadline"], "2d");
  EXPECT_EQ(sent["auth"], "100");
  EXPECT_EQ(sent["scope"], "0");
  EXPECT_FALSE(sent.contains("mount_id"));
  auto detail = sb_.run({"file", "link", "detail", "--code", code});
  EXPECT_EQ(detail.exitCode, 0) << detail.out;
  auto closed = file({"link", "close", "--mount-id", "101", "--code", code});
  EXPECT_EQ(parse(closed.out), json({{"result", "success"}})) << closed.out;
}

// Where the module snapshots of the service at baseURL live: one folder per service address.
std::string modulePartition(const std::string& cacheDir, std::string baseURL) {
  for (char& c : baseURL) {
    if (c == '/' || c == ':') c = '_';
  }
  return cacheDir + "/ent_module_config-" + baseURL;
}

// A module snapshot written the way the cache store writes it, saved `age` ago.
void writeModuleSnapshot(const std::string& partition, std::chrono::minutes age, const std::string& extensions) {
  // The timestamp is backdated by age and written in UTC. The formatted text is 20 characters,
  // which fits in the 32-byte buffer.
  const auto saved = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - age);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&saved));
  // The annotation setting is stored as a JSON string that holds dumped JSON, so extension sits
  // one encoding level deeper than the rest of the payload.
  json setting = json{{"extension", extensions}}.dump();
  json payload = {{"list", {{{"ent_id", 1}, {"modules", {"annotation"}}, {"modules_setting", {{"annotation", setting}}}}}}};
  writeFile(partition + "/ent_module.json", json{{"saved_at", stamp}, {"payload", payload}}.dump(2));
  // The second file maps mount 101 to enterprise 1. Together the two files let the command find
  // library 101's module settings without a request.
  writeFile(partition + "/mount_ent/101.json", json{{"saved_at", stamp}, {"ent_id", 1}}.dump(2));
}

TEST_F(FileExtrasTest, AnnotationCheckUsesAFreshSnapshotAndRefreshesAStaleOne) {
  ASSERT_EQ(file({"mkdir", "--mount-id", "101", "--fullpath", "/notes"}).exitCode, 0);
  const std::string partition = modulePartition(cacheDir(), emulator_->baseURL());
  // A 59-minute-old snapshot counts as fresh here, and the allowed extensions are PDF and docx.
  writeModuleSnapshot(partition, std::chrono::minutes(59), "PDF|docx");
  emulator_->clearRequests();
  // The folder was created as "/notes" but is named here without the slash. As a file (--dir 0) it
  // has no extension, so annotation view is refused with exit 3.
  auto noExtension = file({"link", "create", "--mount-id", "101", "--fullpath", "notes", "--dir", "0",
                           "--annotation-view"});
  EXPECT_EQ(noExtension.exitCode, 3);
  EXPECT_NE(noExtension.out.find(R"(文件 \"notes\" 没有扩展名，无法开启批注显示，允许的扩展名: PDF|docx)"),
            std::string::npos)
      << noExtension.out;
  // The same path as a folder (--dir 1) passes, so the extension check applies only to files.
  auto folder = file({"link", "create", "--mount-id", "101", "--fullpath", "notes", "--dir", "1", "--annotation-view"});
  EXPECT_EQ(folder.exitCode, 0) << folder.out;
  auto wrongType = file({"link", "create", "--mount-id", "101", "--fullpath", "readme.txt", "--dir", "0",
                         "--annotation-view"});
  EXPECT_NE(wrongType.out.find(R"(文件扩展名 \"txt\" 不支持批注显示)"), std::string::npos) << wrongType.out;
  // None of the three commands above fetched module settings, which proves the fresh snapshot was
  // used.
  EXPECT_TRUE(requestsTo("/m-api/1/account/ent").empty());

  // At 61 minutes the snapshot is stale. The age limit lies between 59 and 61 minutes.
  writeModuleSnapshot(partition, std::chrono::minutes(61), "PDF|docx");
  auto stale = file({"link", "create", "--mount-id", "101", "--fullpath", "notes", "--dir", "1", "--annotation-view"});
  EXPECT_EQ(stale.exitCode, 0) << stale.out;
  EXPECT_EQ(requestsTo("/m-api/1/account/ent").size(), 1u);
  auto rewritten = parse(readFile(partition + "/ent_module.json"));
  EXPECT_TRUE(rewritten["payload"].contains("list")) << rewritten.dump();
  ASSERT_EQ(file({"link", "create", "--mount-id", "101", "--fullpath", "notes", "--dir", "1", "--annotation-view"})
                .exitCode,
            0);
  // Still one fetch, so the next command read the rewritten snapshot instead of fetching again.
  EXPECT_EQ(requestsTo("/m-api/1/account/ent").size(), 1u);
}

TEST_F(FileExtrasTest, ReminderLifecycleAndPermissionRules) {
  // Covers these rules: zero and a 20-digit value that overflows are both rejected as --expire;
  // every --file-props entry must be allowed; a "day" timer takes exactly two fields after the
  // keyword; week days lie in 1..7; lifecycle paths must be folders ending in '/' other than the
  // root; an "expire" rule must be a valid date (month 13 is not); reset-all types are limited; a
  // whitespace-only --permission counts as missing.
  expectRejectedLocally({
      {{"set-remind", "--mount-id", "101", "--fullpath", "readme.txt", "--expire", "0", "--reminder", "1"},
       "--expire 必须是大于 0 的时间戳"},
      {{"set-remind", "--mount-id", "101", "--fullpath", "readme.txt", "--expire", "99999999999999999999",
        "--reminder", "1"},
       "--expire 必须是大于 0 的时间戳"},
      {{"set-remind", "--mount-id", "101", "--fullpath", "readme.txt", "--expire", "9", "--reminder", "1",
        "--file-props", "fullpath,size"},
       R"(--file-props 的值 \"size\" 不合法，允许值: fullpath, last_dateline, last_member_id, filesize, )"},
      {{"set-remind", "--mount-id", "101", "--fullpath", "readme.txt", "--expire", "9", "--reminder", "1",
        "--timer", "day-9-30-00"},
       R"(--timer 的值 \"day-9-30-00\" 不合法: day 需要 2 个字段)"},
      {{"set-remind", "--mount-id", "101", "--fullpath", "readme.txt", "--expire", "9", "--reminder", "1",
        "--timer", "week-8-10-00"},
       "8 超出允许范围 [1, 7]"},
      {{"add-lifecycle", "--mount-id", "101", "--fullpath", "docs", "--type", "daysago", "--rule", "3"},
       "--fullpath 必须是文件夹路径(以 / 结尾)，不能是文件路径: docs"},
      {{"add-lifecycle", "--mount-id", "101", "--fullpath", "/", "--type", "daysago", "--rule", "3"},
       "--fullpath 不支持根目录"},
      {{"add-lifecycle", "--mount-id", "101", "--fullpath", "docs/", "--type", "expire", "--rule", "2019-13-01"},
       "type 为 expire 时"},
      {{"permission", "reset-all", "--mount-id", "101", "--fullpath", "docs/", "--type", "all"},
       R"(--type 的值 \"all\" 不合法，允许值: member, group, out)"},
      {{"permission", "reset", "--mount-id", "101", "--fullpath", "docs/", "--permission", "  "},
       "请提供 --permission 权限设置"},
  });
}

TEST_F(FileExtrasTest, ReminderLifecycleAndPermissionParameters) {
  ASSERT_EQ(file({"mkdir", "--mount-id", "101", "--fullpath", "/kept"}).exitCode, 0);
  emulator_->clearRequests();
  auto remind = file({"set-remind", "--mount-id", "101", "--fullpath", "readme.txt", "--expire", "1900000000",
                      "--reminder", "1,2", "--file-props", "fullpath,filesize"});
  ASSERT_EQ(remind.exitCode, 0) << remind.out;
  // The --file-props list travels as a JSON string in "data", with the names in the given order
  // and an empty metadata object.
  EXPECT_EQ(sentTo("/m-api/2/file/set_fileremind")["data"], R"({"file":["fullpath","filesize"],"metadata":{}})");
  emulator_->clearRequests();
  ASSERT_EQ(file({"set-remind", "--mount-id", "101", "--fullpath", "readme.txt", "--expire", "1900000000",
                  "--reminder", "1"})
                .exitCode,
            0);
  // Without --file-props the data parameter is left out entirely.
  EXPECT_FALSE(sentTo("/m-api/2/file/set_fileremind").contains("data"));

  auto reminds = sb_.run({"file", "get-reminds", "--is-expire", "-1"});
  ASSERT_EQ(reminds.exitCode, 0) << reminds.out;
  auto sent = sentTo("/m-api/2/file/get_filereminds");
  // Only --is-expire was given, so no start offset is sent and the page size defaults to 20.
  EXPECT_EQ(sent["is_expire"], "-1");
  EXPECT_FALSE(sent.contains("start"));
  EXPECT_EQ(sent["size"], "20");

  auto lifecycle = file({"add-lifecycle", "--mount-id", "101", "--fullpath", "kept/", "--type", "time", "--rule",
                         "DAY-6"});
  ASSERT_EQ(lifecycle.exitCode, 0) << lifecycle.out;
  // The rule is lowercased before sending: "DAY-6" becomes "day-6".
  EXPECT_EQ(sentTo("/m-api/2/file/add_lifecycle")["rule"], "day-6");

  ASSERT_EQ(file({"permission", "set-inherit", "--mount-id", "101", "--fullpath", "kept/"}).exitCode, 0);
  // With no inherit option, set-inherit sends "0". Type member maps to is_group "0".
  EXPECT_EQ(sentTo("/m-api/1/file/set_permission_inherit")["inherit"], "0");
  ASSERT_EQ(file({"permission", "reset-all", "--mount-id", "101", "--fullpath", "kept/", "--type", "member"}).exitCode,
            0);
  EXPECT_EQ(sentTo("/m-api/1/file/reset_all_permission")["is_group"], "0");
}

TEST_F(FileExtrasTest, CommandWithItsOwnFormatFlagStillAnswersInJSON) {
  ASSERT_EQ(file({"mkdir", "--mount-id", "101", "--fullpath", "/kept"}).exitCode, 0);
  emulator_->clearRequests();
  // --format is forwarded to the server as a request parameter, while the tool's own output stays
  // JSON with a list.
  auto listed = file({"permission", "member", "--mount-id", "101", "--fullpath", "kept/", "--format", "csv"});
  EXPECT_TRUE(parse(listed.out).contains("list")) << listed.out;
  EXPECT_EQ(sentTo("/m-api/1/file/get_member_permissions")["format"], "csv");
  // Without --fullpath the command fails validation with exit 3 and still reports the error as
  // JSON.
  auto failed = file({"permission", "member", "--mount-id", "101", "--format", "csv"});
  EXPECT_EQ(failed.exitCode, 3);
  EXPECT_EQ(parse(failed.out)["error"]["category"], "validation") << failed.out;
}

TEST_F(FileExtrasTest, CommentMentionsFormat) {
  // Unterminated mention markup exits with 5, not the 3 of option rules, and no comment request is
  // sent.
  auto broken = file({"add-comment", "--mount-id", "101", "--fullpath", "readme.txt", "--message",
                      "see [@ id=7]@Ann without end"});
  EXPECT_EQ(broken.exitCode, 5) << broken.out;
  EXPECT_NE(broken.out.find("--message 提及格式不正确"), std::string::npos) << broken.out;
  EXPECT_TRUE(requestsTo("/m-api/2/file/add_remark").empty());

  // @ALL becomes markup with id all without any member lookup. The '@' inside the email address
  // stays plain text.
  auto everyone = file({"add-comment", "--mount-id", "101", "--fullpath", "readme.txt", "--message",
                        "@ALL please read, mail me@example.com"});
  ASSERT_EQ(everyone.exitCode, 0) << everyone.out;
  EXPECT_EQ(sentTo("/m-api/2/file/add_remark")["message"],
            "[@ id=all]@ALL[/@] please read, mail me@example.com");
  EXPECT_TRUE(requestsTo("/m-api/1/library/members").empty());
}

// A library with a member whose whole name can follow an "@".
class MentionTest : public FileExtrasTest {
 protected:
  // Replaces the shared emulator_ for this suite with one whose library 101 has member 42 named
  // Ann, so mention lookups can match.
  static void SetUpTestSuite() {
    const std::string config = ::testing::TempDir() + "lvc-mention-emulator.json";
    writeFile(config, R"({"libraries": [{"org_id": 1, "mount_id": 101, "name": "Team Library",
        "org_client_id": "emu-org-client-1", "org_client_secret": "emu-org-secret-1",
        "members": [{"member_id": 42, "member_name": "Ann"}]}]})");
    emulator_ = std::make_unique<EmulatorProcess>(std::vector<std::string>{"--config", config});
  }
};

TEST_F(MentionTest, KnownMembersBecomeMarkupAndOthersStayText) {
  // Each @word triggers one member search in message order. Ann matches and becomes markup with id
  // 42; Nobody finds no match and stays plain text.
  auto r = file({"add-comment", "--mount-id", "101", "--fullpath", "readme.txt", "--message",
                 "@Ann please check, @Nobody too"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(sentTo("/m-api/2/file/add_remark")["message"], "[@ id=42]@Ann[/@] please check, @Nobody too");
  auto searches = requestsTo("/m-api/1/library/members");
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_EQ(searches[0]["params"]["keyword"], "Ann");
  EXPECT_EQ(searches[1]["params"]["keyword"], "Nobody");
}

}  // namespace
}  // namespace lvc::e2e
#endif
