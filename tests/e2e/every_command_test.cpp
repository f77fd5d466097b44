#ifdef LVC_EMULATOR_BINARY
// The table that runs every leaf command of the tree: the arguments in, and out either the one request
// that reaches the emulator (method, path and every parameter the command chose) or the local error
// before any request. A misspelt flag or parameter name fails here; a command without a row fails
// EveryLeafCommandHasARow. Each new command adds its rows.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/root_command.hpp"
#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

using nlohmann::json;

struct Row {
  std::vector<std::string> args;
  // The one request expected: "METHOD /path". Empty: no request at all.
  std::string request;
  // Every parameter of that request, less what the transport adds (signature, token, dateline).
  json params = json::object();
  int exitCode = 0;
  // For a run without a request: a text its output must hold.
  std::string message;
};

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

const std::set<std::string> kTransportKeys = {"sign", "token", "dateline"};

json chosenParams(const json& sent) {
  json out = json::object();
  for (const auto& [k, v] : sent.items()) {
    if (!kTransportKeys.contains(k)) out[k] = v;
  }
  return out;
}

std::vector<std::string> file(std::vector<std::string> rest) {
  rest.insert(rest.begin(), "file");
  return rest;
}

// file commands, in the library 101 of the emulator (its seed file is readme.txt).
const std::vector<Row>& fileRows() {
  static const std::vector<Row> rows = {
      {file({"mkdir", "--mount-id", "101", "--fullpath", "docs"}), "GET /m-api/2/file/create_folder",
       {{"mount_id", "101"}, {"fullpath", "/docs"}}},
      {file({"ls", "--mount-id", "101", "--order", "filesize asc", "--dir", "1"}), "GET /m-api/1/file/ls",
       {{"mount_id", "101"}, {"fullpath", ""}, {"start", "0"}, {"size", "100"}, {"order", "filesize asc"},
        {"dir", "1"}}},
      {file({"ls", "--mount-id", "101", "--order", "size"}), "", {}, 3, "不合法，允许值: filename asc"},
      {file({"info", "--mount-id", "101", "--fullpath", "readme.txt", "--open", "--wf-id", "7", "--ignores", "tag"}),
       "GET /m-api/2/file/info",
       {{"mount_id", "101"}, {"fullpath", "/readme.txt"}, {"open", "1"}, {"wf_id", "7"}, {"ignores", "tag"}}},
      {file({"preview-url", "--mount-id", "101", "--hash", "h1", "--member-name", "ann", "--dialog-id", "d",
             "--message-id", "m", "--filename", "f.txt", "--watermark"}),
       "GET /m-api/2/file/preview_url",
       {{"mount_id", "101"}, {"hash", "h1"}, {"member_name", "ann"}, {"dialog_id", "d"}, {"message_id", "m"},
        {"filename", "f.txt"}, {"watermark", "1"}},
       1},
      {file({"history", "--mount-id", "101", "--fullpath", "readme.txt", "--hash", "h", "--size", "5"}),
       "GET /m-api/2/file/history",
       {{"mount_id", "101"}, {"fullpath", "/readme.txt"}, {"hash", "h"}, {"start", "0"}, {"size", "5"}}},
      {file({"recycle", "--mount-id", "101", "--start", "2"}), "GET /m-api/1/file/recycle",
       {{"mount_id", "101"}, {"start", "2"}, {"size", "100"}}},
      {file({"updates", "--mount-id", "101", "--from-datelinems", "1000", "--to-datelinems", "2000", "--act", "0",
             "--act-member-id", "3"}),
       "GET /m-api/2/updates/file_updates",
       {{"mount_id", "101"}, {"from_datelinems", "1000"}, {"to_datelinems", "2000"}, {"size", "20"}, {"act", "0"},
        {"act_member_id", "3"}}},
      {file({"updates", "--mount-id", "0", "--from-datelinems", "1", "--to-datelinems", "2"}), "", {}, 5,
       "--mount-id 必须为正整数"},
      {file({"attr", "--mount-id", "101", "--fullpath", "\\docs"}), "GET /m-api/2/file/attribute",
       {{"mount_id", "101"}, {"fullpath", "/docs"}}},
      {file({"open-url", "--mount-id", "101", "--fullpath", "readme.txt"}), "GET /m-api/2/file/open",
       {{"mount_id", "101"}, {"fullpath", "/readme.txt"}}},
      {file({"cedit-url", "--mount-id", "101", "--fullpath", "readme.txt", "--edit"}), "GET /m-api/2/file/cedit_url",
       {{"mount_id", "101"}, {"fullpath", "/readme.txt"}, {"edit", "1"}}},
      {file({"search", "--mount-id", "101", "--keyword", "read", "--start", "1", "--size", "3"}),
       "GET /m-api/2/file/search",
       {{"mount_id", "101"}, {"keyword", "read"}, {"start", "1"}, {"size", "3"}}},
      {file({"exist", "--mount-id", "101", "--fullpath", "readme.txt", "--hash", "h"}), "GET /m-api/2/file/exist",
       {{"mount_id", "101"}, {"fullpath", "/readme.txt"}, {"hash", "h"}}},
      {file({"queue", "--mount-id", "101", "--queue-id", "q1,q2", "--type", "zip"}), "GET /m-api/1/file/queue",
       {{"mount_id", "101"}, {"queue_id", "q1,q2"}, {"type", "zip"}},
       1},
      {file({"mkdir", "--mount-id", "101", "--fullpath", "made"}), "GET /m-api/2/file/create_folder",
       {{"mount_id", "101"}, {"fullpath", "/made"}}},
      {file({"mkdir", "--mount-id", "101", "--fullpath", "a:b"}), "", {}, 3, "中的文件(夹)名不合法"},
      {file({"copy", "--mount-id", "101", "--fullpath", "readme.txt", "--target-mount-id", "101",
             "--target-fullpath", "docs", "--overwrite", "1"}),
       "GET /m-api/1/file/copy",
       {{"mount_id", "101"}, {"fullpath", "/readme.txt"}, {"target_mount_id", "101"}, {"target_fullpath", "/docs"},
        {"overwrite", "1"}}},
      {file({"copy", "--mount-id", "101", "--fullpath", "a", "--target-mount-id", "1", "--target-fullpath", "b",
             "--overwrite", "2"}),
       "", {}, 3, "overwrite 的值必须是 0 或 1"},
      {file({"move", "--mount-id", "101", "--fullpaths", "a|b", "--target-mount-id", "101", "--target-fullpath", "c"}),
       "GET /m-api/1/file/move",
       {{"mount_id", "101"}, {"fullpaths", "/a|/b"}, {"target_mount_id", "101"}, {"target_fullpath", "/c"}},
       1},
      {file({"rename", "--mount-id", "101", "--fullpath", "made", "--newname", "renamed"}), "GET /m-api/1/file/rename",
       {{"mount_id", "101"}, {"fullpath", "/made"}, {"newname", "renamed"}}},
      {file({"rename", "--mount-id", "101", "--fullpath", "x", "--newname", "a/b"}), "", {}, 3, "不能包含下列任何字符"},
      {file({"delete", "--mount-id", "101", "--fullpath", "renamed"}), "GET /m-api/1/file/del",
       {{"mount_id", "101"}, {"fullpath", "/renamed"}}},
      {file({"delete", "--mount-id", "101", "--fullpath", ""}), "", {}, 3, "请提供 --fullpath 文件路径"},
      {file({"delete-completely", "--mount-id", "101", "--fullpaths", "a|b"}), "GET /m-api/1/file/del_completely",
       {{"mount_id", "101"}, {"fullpaths", "/a|/b"}},
       1},
      {file({"recover", "--mount-id", "101", "--fullpaths", "a", "--machine", "pc"}), "GET /m-api/1/file/recover",
       {{"mount_id", "101"}, {"fullpaths", "/a"}, {"machine", "pc"}},
       1},
      {file({"clear", "--mount-id", "101"}), "GET /m-api/1/file/clear", {{"mount_id", "101"}}},
      {file({"revert", "--mount-id", "101", "--fullpath", "readme.txt", "--hid", "9"}), "GET /m-api/2/file/revert",
       {{"mount_id", "101"}, {"fullpath", "/readme.txt"}, {"hid", "9"}},
       1},
      {file({"lock", "set", "--mount-id", "101", "--fullpath", "/readme.txt"}), "GET /m-api/1/file/lock",
       {{"mount_id", "101"}, {"fullpath", "/readme.txt"}, {"lock", "lock"}}},
      {file({"lock", "unset", "--mount-id", "101", "--fullpath", "/readme.txt"}), "GET /m-api/1/file/lock",
       {{"mount_id", "101"}, {"fullpath", "/readme.txt"}, {"lock", "unlock"}}},
      {file({"keyword", "--mount-id", "101", "--fullpath", "readme.txt", "--keywords", "a;b"}),
       "GET /m-api/1/file/keyword",
       {{"mount_id", "101"}, {"fullpath", "/readme.txt"}, {"keywords", "a;b"}}},
      {file({"create-file", "--mount-id", "101", "--file", "/no/such/file"}), "", {}, 3, "本地文件不存在"},
      {file({"download", "--mount-id", "101", "--fullpath", "readme.txt", "--hash", "h"}), "GET /m-api/2/file/open",
       {{"mount_id", "101"}, {"fullpath", "readme.txt"}, {"hash", "h"}}},
      {file({"image-search", "--mount-id", "101", "--keyword", "cat", "--ext", "png", "--create-member-id", "1",
             "--last-member-id", "2", "--size", "4"}),
       "GET /m-api/2/file/image_search",
       {{"mount_id", "101"}, {"keyword", "cat"}, {"ext", "png"}, {"create_member_id", "1"}, {"last_member_id", "2"},
        {"size", "4"}}},
      {file({"image-search", "--mount-id", "101", "--image-hash", "h"}), "", {}, 3,
       "必须提供 --keyword、--file 或 --image-mount-id 与 --image-hash 之一"},
      {file({"link", "create", "--mount-id", "101", "--fullpath", "readme.txt", "--dir", "0", "--auth", "110",
             "--password", "pw", "--emails", "a@b.cn", "--content", "hi", "--access-limit", "3"}),
       "POST /m-api/1/file/create_file_link",
       {{"mount_id", "101"}, {"fullpath", "readme.txt"}, {"dir", "0"}, {"deadline", "2d"}, {"auth", "110"},
        {"scope", "0"}, {"password", "pw"}, {"emails", "a@b.cn"}, {"content", "hi"}, {"access_limit", "3"}}},
      {file({"link", "update", "--code", "c1", "--scope", "1", "--edit"}), "GET /m-api/1/file/update_file_link",
       {{"code", "c1"}, {"deadline", "2d"}, {"auth", "100"}, {"scope", "1"}, {"edit", "1"}},
       1},
      {file({"link", "close", "--mount-id", "101", "--code", "c1"}), "POST /m-api/1/file/close_file_link",
       {{"mount_id", "101"}, {"code", "c1"}},
       1},
      {file({"link", "list", "--mount-id", "101", "--fullpath", "readme.txt", "--state", "-1"}),
       "GET /m-api/1/file/file_link_list",
       {{"mount_id", "101"}, {"fullpath", "readme.txt"}, {"state", "-1"}}},
      {file({"link", "detail", "--code", "c1"}), "GET /m-api/1/file/file_link_detail", {{"code", "c1"}}, 1},
      {file({"permission", "member", "--mount-id", "101", "--fullpath", "docs/", "--keyword", "ann", "--on-group",
             "--is-out"}),
       "GET /m-api/1/file/get_member_permissions",
       {{"mount_id", "101"}, {"fullpath", "docs/"}, {"start", "0"}, {"size", "20"}, {"keyword", "ann"},
        {"on_group", "1"}, {"is_out", "1"}}},
      {file({"permission", "group", "--mount-id", "101", "--fullpath", "docs/"}),
       "GET /m-api/1/file/get_group_permissions", {{"mount_id", "101"}, {"fullpath", "docs/"}}},
      {file({"permission", "set", "--mount-id", "101", "--fullpath", "docs/", "--permission", R"({"1":["preview"]})",
             "--is-group"}),
       "GET /m-api/1/file/set_permission",
       {{"mount_id", "101"}, {"fullpath", "docs/"}, {"permission", R"({"1":["preview"]})"}, {"is_group", "1"}}},
      {file({"permission", "set-inherit", "--mount-id", "101", "--fullpath", "docs/"}),
       "GET /m-api/1/file/set_permission_inherit", {{"mount_id", "101"}, {"fullpath", "docs/"}, {"inherit", "0"}}},
      {file({"permission", "reset", "--mount-id", "101", "--fullpath", "docs/", "--permission", "[2]", "--is-out"}),
       "GET /m-api/1/file/reset_permission",
       {{"mount_id", "101"}, {"fullpath", "docs/"}, {"permission", "[2]"}, {"is_out", "1"}}},
      {file({"permission", "reset", "--mount-id", "101", "--fullpath", "docs/", "--permission", " "}), "", {}, 3,
       "请提供 --permission 权限设置"},
      {file({"permission", "reset-all", "--mount-id", "101", "--fullpath", "docs/", "--type", "member"}),
       "GET /m-api/1/file/reset_all_permission", {{"mount_id", "101"}, {"fullpath", "docs/"}, {"is_group", "0"}}},
      {file({"permission", "reset-all", "--mount-id", "101", "--fullpath", "docs/", "--type", "all"}), "", {}, 3,
       "不合法，允许值: member, group, out"},
      {file({"add-comment", "--mount-id", "101", "--fullpath", "readme.txt", "--message", "[@ id=all]@所有人[/@] hi"}),
       "POST /m-api/2/file/add_remark",
       {{"mount_id", "101"}, {"fullpath", "readme.txt"}, {"message", "[@ id=all]@所有人[/@] hi"}}},
      {file({"get-comment", "--mount-id", "101", "--fullpath", "readme.txt"}), "GET /m-api/2/file/remark",
       {{"mount_id", "101"}, {"fullpath", "readme.txt"}}},
      {file({"set-remind", "--mount-id", "101", "--fullpath", "readme.txt", "--expire", "1900000000", "--reminder",
             "1,2", "--file-props", "filesize", "--remark", "r", "--machine", "pc"}),
       "POST /m-api/2/file/set_fileremind",
       {{"mount_id", "101"}, {"fullpath", "readme.txt"}, {"expire", "1900000000"}, {"reminder", "1,2"},
        {"data", R"({"file":["filesize"],"metadata":{}})"}, {"remark", "r"}, {"machine", "pc"}}},
      {file({"set-remind", "--mount-id", "101", "--fullpath", "readme.txt", "--expire", "0", "--reminder", "1"}), "",
       {}, 3, "--expire 必须是大于 0 的时间戳"},
      {file({"get-remind", "--mount-id", "101", "--fullpath", "readme.txt"}), "GET /m-api/2/file/get_fileremind",
       {{"mount_id", "101"}, {"fullpath", "readme.txt"}}},
      {file({"del-remind", "--mount-id", "101", "--fullpath", "readme.txt"}), "GET /m-api/2/file/del_fileremind",
       {{"mount_id", "101"}, {"fullpath", "readme.txt"}}},
      {file({"get-reminds", "--is-expire", "-1", "--size", "5"}), "GET /m-api/2/file/get_filereminds",
       {{"is_expire", "-1"}, {"size", "5"}}},
      {file({"add-lifecycle", "--mount-id", "101", "--fullpath", "docs/", "--type", "daysago", "--rule", "30",
             "--destroy"}),
       "POST /m-api/2/file/add_lifecycle",
       {{"mount_id", "101"}, {"fullpath", "docs/"}, {"type", "daysago"}, {"rule", "30"}, {"destroy", "1"}}},
      {file({"add-lifecycle", "--mount-id", "101", "--fullpath", "docs", "--type", "daysago", "--rule", "30"}), "", {},
       3, "--fullpath 必须是文件夹路径"},
      {file({"get-lifecycle", "--mount-id", "101", "--fullpath", "docs/"}), "GET /m-api/2/file/get_lifecycle",
       {{"mount_id", "101"}, {"fullpath", "docs/"}}},
      {file({"del-lifecycle", "--mount-id", "101", "--fullpath", "docs/"}), "POST /m-api/2/file/del_lifecycle",
       {{"mount_id", "101"}, {"fullpath", "docs/"}}},
  };
  return rows;
}

// Commands that send nothing to the service, and the groups still to come, which print their help.
const std::vector<Row>& localRows() {
  static const std::vector<Row> rows = {
      {{"version"}, "", {}, 0, "Version:"},
      {{"config", "list", "--category", "auth"}, "", {}, 0, "VELORA_"},
      {{"completion", "bash"}, "", {}, 0, "__complete"},
      {{"auth", "status"}, "GET /m-api/1/account/info", json::object(), 0},
      {{"auth", "logout"}, "", {}, 0, "已清除认证信息"},
      {{"account"}, "", {}, 0, "Usage:"},
      {{"cache"}, "", {}, 0, "Usage:"},
      {{"contact"}, "", {}, 0, "Usage:"},
      {{"doctor"}, "", {}, 0, "Usage:"},
      {{"ent"}, "", {}, 0, "Usage:"},
      {{"favorite"}, "", {}, 0, "Usage:"},
      {{"library"}, "", {}, 0, "Usage:"},
      {{"recovery"}, "", {}, 0, "Usage:"},
      {{"upgrade"}, "", {}, 0, "Usage:"},
  };
  return rows;
}

// The token endpoint, from a sandbox with no login yet.
const std::vector<Row>& loginRows() {
  static const std::vector<Row> rows = {
      {{"auth", "refresh"}, "", {}, 2, "refresh token 为空"},
      {{"auth", "login", "-u", "emu", "-p", ""}, "", {}, 3, "用户名和密码不能为空"},
      {{"auth", "login", "-u", "emu", "-p", "emu-password"}, "POST /m-api/oauth2/token2", json::object(), 0},
  };
  return rows;
}

// Runs each row and compares what reached the emulator; rows run in order in one sandbox.
void runRows(EmulatorProcess& emulator, const Sandbox& sb, const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(joined(row.args));
    emulator.clearRequests();
    auto r = sb.run(row.args);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.out << r.err;
    const auto log = emulator.requests()["requests"];
    if (row.request.empty()) {
      EXPECT_EQ(log.size(), 0u) << log.dump();
      EXPECT_NE((r.out + r.err).find(row.message), std::string::npos) << r.out << r.err;
      continue;
    }
    ASSERT_EQ(log.size(), 1u) << log.dump();
    EXPECT_EQ(log[0]["method"].get<std::string>() + " " + log[0]["path"].get<std::string>(), row.request);
    // The token endpoint's form carries the password: its parameters are the auth tests' business.
    if (row.request.find("oauth2") == std::string::npos) {
      EXPECT_EQ(chosenParams(log[0]["params"]), row.params);
    }
  }
}

class EveryCommandTest : public LoggedInTest {};
class EveryCommandLoggedOutTest : public EmulatorTest {};

TEST_F(EveryCommandTest, FileCommandsSendTheirParametersOrFailLocally) { runRows(*emulator_, sb_, fileRows()); }

TEST_F(EveryCommandTest, LocalCommandsAndPendingGroupsSendNothing) { runRows(*emulator_, sb_, localRows()); }

TEST_F(EveryCommandLoggedOutTest, AuthCommandsReachTheTokenEndpointOrFailLocally) {
  runRows(*emulator_, sb_, loginRows());
}

// Every runnable leaf of the real tree is run by some row above.
TEST(EveryCommand, EveryLeafCommandHasARow) {
  const std::string config = std::filesystem::temp_directory_path() / ("lvc-tree-" + std::to_string(getpid()));
  ASSERT_EQ(setenv("LVC_CONFIG_DIR", config.c_str(), 1), 0);
  auto root = app::NewRootCommandWithEngine(nullptr);
  // The command each row reaches, found the way the parser finds it.
  std::set<const cli::Command*> covered;
  for (const auto* rows : {&fileRows(), &localRows(), &loginRows()}) {
    for (const auto& row : *rows) {
      auto reached = cli::traverse(*root, row.args);
      ASSERT_TRUE(reached.has_value()) << joined(row.args);
      covered.insert(reached->first);
    }
  }
  std::vector<std::string> missing;
  std::function<void(cli::Command&)> walk = [&](cli::Command& cmd) {
    if (!cmd.hasSubCommands() && !covered.contains(&cmd)) missing.push_back(cmd.commandPath());
    for (auto* child : cmd.commands()) walk(*child);
  };
  for (auto* top : root->commands()) walk(*top);
  std::filesystem::remove_all(config);
  EXPECT_TRUE(missing.empty()) << "commands without a row: " << joined(missing);
}

}  // namespace
}  // namespace lvc::e2e
#endif
