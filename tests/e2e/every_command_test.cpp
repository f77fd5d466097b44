/*
 * Each command group has a table of Row values built once in a function-local static, a fixture
 * that prepares the sandbox the group needs (logged in, logged out, enterprise or library
 * credentials, a refusing release port), and a test that hands the table to runRows. runRows
 * clears the emulator's log before each row, runs it, and compares the exit code, then either the
 * single logged request or the absence of any plus a piece of the output. The coverage test
 * resolves the same tables through the parser's own traversal. Rows in one table share a sandbox,
 * and later rows rely on earlier writes.
 */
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

#include "app/run/root_command.hpp"
#include "e2e/emulator_test.hpp"
#include "support/refusing_port.hpp"

namespace lvc::e2e {
namespace {

using nlohmann::json;

// One command run and its expected outcome. The tables fill the fields in declaration order by
// braced initialisers, so most rows give args, request and params and leave exitCode at 0. A row
// with an empty request expects no logged request and checks message. A row with a request expects
// exactly one and ignores message.
struct Row {
  // The full argument list after the program name, already prefixed by helpers such as file or
  // ent; the coverage test feeds the same list to cli::traverse.
  std::vector<std::string> args;
  // The one request expected: "METHOD /path". Empty: no request at all.
  std::string request;
  // Every parameter of that request, less what the transport adds (signature, token, dateline, the
  // enterprise client id).
  json params = json::object();
  // Checked on every row, including those that send a request. Such a row can expect the request
  // to go out and the command still to fail: the rows with exit code 1, and the add-member row
  // with --role-id x and code 3, do so, their params compared all the same.
  int exitCode = 0;
  // For a run without a request: a text its output must hold.
  std::string message;
};

// Joins words with single spaces for SCOPED_TRACE labels and for the list of uncovered commands;
// {"ent", "file", "ls"} becomes "ent file ls", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Stripped from every logged request whatever the path, so a row's params never list these.
// client_id is among them, so which enterprise id went out is checked by the ent tests rather than
// here.
const std::set<std::string> kTransportKeys = {"sign", "token", "dateline", "client_id"};

// The library file API's signer adds the library's client id too.
json chosenParams(const json& sent, const std::string& path) {
  // Only library file paths also lose org_client_id; elsewhere it stays, and on
  // /m-open/1/org/unbind it is the command's own argument, which the unbind row expects. For
  // example, {sign, token, org_client_id: emu-org-client-1, fullpath: /x} logged on
  // /m-open/1/file/del yields {fullpath: /x}.
  const bool libraryFile = path.starts_with("/m-open/1/file/");
  json out = json::object();
  // Everything else is copied key by key, so the comparison is exact. A parameter the command
  // added but the row omits fails it, and so does one the row lists but the command never sent.
  for (const auto& [k, v] : sent.items()) {
    if (!kTransportKeys.contains(k) && !(libraryFile && k == "org_client_id")) out[k] = v;
  }
  return out;
}

// Prepends the group word to a list taken by value; ent, entFile, in and org below follow the same
// pattern.
std::vector<std::string> file(std::vector<std::string> rest) {
  rest.insert(rest.begin(), "file");
  return rest;
}

// file commands, in the library 101 of the emulator (its seed file is readme.txt).
const std::vector<Row>& fileRows() {
  // Paths typed without a leading slash mostly arrive with one: docs becomes /docs, \docs becomes
  // /docs, and a|b for --fullpaths becomes /a|/b, one slash per entry. The download, link,
  // permission, comment, remind and lifecycle rows instead expect the path as typed, such as
  // readme.txt or docs/. Defaults the command fills in appear in params though never typed: start
  // 0 and size 100 for ls, size 20 for updates, deadline 2d for link create and update. updates
  // with --mount-id 0 fails with code 5, while the other local checks here give 3.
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
      {file({"upload-dir", "--mount-id", "101", "--local", "/no/such/dir"}), "", {}, 3, "本地目录不存在: /no/such/dir"},
      {file({"download-dir", "--mount-id", "101", "--local", "/tmp/unused", "--jobs", "65"}), "", {}, 3,
       "--jobs 必须在 1 到 64 之间"},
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
  // Built on first call and shared by the file test and the coverage test. Order matters: mkdir
  // makes "made", rename turns it into "renamed", and delete removes "renamed", so moving one of
  // these rows makes a later one name a path that is not there.
  return rows;
}

// Prepends "ent" for the administration rows.
std::vector<std::string> ent(std::vector<std::string> rest) {
  rest.insert(rest.begin(), "ent");
  return rest;
}

// Every administration row expects a POST under /m-open/1/ent/. entPath("get_roles") yields "POST
// /m-open/1/ent/get_roles", the same "METHOD /path" form runRows builds from the log.
std::string entPath(const char* op) { return std::string("POST /m-open/1/ent/") + op; }
// The same for library management, under /m-open/1/org/.
std::string orgPath(const char* op) { return std::string("POST /m-open/1/org/") + op; }

// Enterprise administration with the emulator's enterprise credentials; rows build on each other's
// writes (the directory keeps state).
const std::vector<Row>& entRows() {
  // Several rows expect typed values to be dropped or rewritten. --bearer-token adds no parameter.
  // --state -1 on member set and --orderby 0 on group add are left out. --type -5 on sync
  // add-admin is left out, while --type 2 fails locally. Empty --group-out-ids and --leader-out-id
  // are not sent. Paths with a drive prefix arrive trimmed: C:/msys64/Headquarters as
  // /Headquarters, D:/x/Sub,/Lab2 as /Sub,/Lab2. When two values are invalid, the rows fix which
  // is reported: member list names --size, group members and log name --start.
  static const std::vector<Row> rows = {
      {ent({"oauth", "get"}), entPath("get_client_oauth")},
      {ent({"oauth", "delete"}), entPath("del_client_oauth")},
      {ent({"roles", "--bearer-token", "ignored"}), entPath("get_roles")},
      {ent({"member", "list", "--start", "1", "--size", "5"}), entPath("get_members"), {{"start", "1"}, {"size", "5"}}},
      {ent({"member", "list", "--size", "0", "--start", "-1"}), "", {}, 3, "--size 必须是大于0的整数"},
      {ent({"member", "info", "--account", "emu", "--show-groups", "--show-orgs"}), entPath("get_member"),
       {{"account", "emu"}, {"show_groups", "1"}, {"show_orgs", "1"}}},
      {ent({"member", "add", "--account", "ann", "--password", "pw", "--name", "安妮_a-1", "--phone", "13800138000",
            "--title", "Eng", "--group-path", "C:/msys64/Headquarters", "--state", "5", "--create-personal-org"}),
       entPath("add_member"),
       {{"account", "ann"}, {"password", "pw"}, {"member_name", "安妮_a-1"}, {"member_phone", "13800138000"},
        {"member_title", "Eng"}, {"group_path", "/Headquarters"}, {"state", "5"}, {"create_personal_org", "1"}}},
      {ent({"member", "add", "--account", "a", "--password", "p", "--name", "a b"}), "", {}, 3,
       "成员名称格式错误，仅支持中文汉字、数字、英文字母、减号或下划线: a b"},
      {ent({"member", "add", "--account", "a", "--password", "p", "--name", "a", "--phone", "123"}), "", {}, 3,
       "手机号码格式错误: 123"},
      {ent({"member", "set", "--account", "ann", "--name", "Ann2", "--state", "-1"}), entPath("set_member"),
       {{"account", "ann"}, {"member_name", "Ann2"}}},
      {ent({"member", "set", "--account", "ann", "--password", "p2", "--state", "0"}), entPath("set_member"),
       {{"account", "ann"}, {"password", "p2"}, {"state", "0"}}},
      {ent({"member", "set", "--account", "ann", "--name", "〇"}), "", {}, 3, "成员名称格式错误"},
      {ent({"member", "delete", "--members", "ann|nobody"}), entPath("del_member"), {{"members", "ann|nobody"}}},
      {ent({"member", "del-group", "--members", "emu"}), entPath("del_member_group"), {{"members", "emu"}}},
      {ent({"member", "del-group", "--members", ""}), "", {}, 3,
       // the error envelope shows the line break escaped
       "请提供必需参数: --members 成员帐号\\n用法: lvc ent member del-group --members \\\""},
      {ent({"group", "list"}), entPath("get_groups")},
      {ent({"group", "add", "--name", "Lab", "--orderby", "0", "--state", "0"}), entPath("add_group"),
       {{"group_name", "Lab"}, {"state", "0"}}},
      {ent({"group", "add", "--name", "Sub", "--parent-path", "C:/msys64/Lab", "--orderby", "3"}), entPath("add_group"),
       {{"group_name", "Sub"}, {"parent_group_path", "/Lab"}, {"orderby", "3"}}},
      {ent({"group", "set", "--path", "/Lab", "--name", "Lab2", "--orderby", "2", "--state", "1"}),
       entPath("set_group"), {{"group_path", "/Lab"}, {"group_name", "Lab2"}, {"orderby", "2"}, {"state", "1"}}},
      {ent({"group", "members", "--group-path", "/Lab2", "--show-child", "--size", "10"}),
       entPath("get_group_members"), {{"group_path", "/Lab2"}, {"show_child", "1"}, {"start", "0"}, {"size", "10"}}},
      {ent({"group", "members", "--size", "0", "--start", "-1"}), "", {}, 3, "--start 必须是0或正整数"},
      {ent({"group", "add-member", "--path", "/Lab2", "--members", "emu"}), entPath("add_group_member"),
       {{"group_path", "/Lab2"}, {"members", "emu"}}},
      {ent({"group", "del-member", "--path", "/Lab2", "--members", "emu"}), entPath("del_group_member"),
       {{"group_path", "/Lab2"}, {"members", "emu"}}},
      {ent({"group", "delete", "--groups", "D:/x/Sub,/Lab2"}), entPath("del_group"), {{"groups", "/Sub,/Lab2"}}},
      {ent({"sync", "add-member", "--out-id", "o1", "--name", "Ann B", "--account", "annb", "--email", "a@b.co",
            "--phone", "13900000000", "--title", "T", "--password", "p", "--state", "1", "--expire", "0",
            "--group-out-ids", "", "--leader-out-id", "", "--leader-account", "boss"}),
       entPath("add_sync_member"),
       {{"out_id", "o1"}, {"member_name", "Ann B"}, {"account", "annb"}, {"member_email", "a@b.co"},
        {"member_phone", "13900000000"}, {"member_title", "T"}, {"password", "p"}, {"state", "1"}, {"expire", "0"},
        {"leader_account", "boss"}}},
      {ent({"sync", "add-member", "--out-id", "o", "--name", "n", "--account", "a", "--email", "bad"}), "", {}, 3,
       "--email 格式不正确"},
      {ent({"sync", "add-member", "--out-id", "o", "--name", "n", "--account", "a", "--phone", "1390000000"}), "", {},
       3, "手机号码格式错误: 1390000000"},
      {ent({"sync", "add-group", "--out-id", "g1", "--name", "G1", "--orderby", "0"}), entPath("add_sync_group"),
       {{"out_id", "g1"}, {"name", "G1"}, {"orderby", "0"}}},
      {ent({"sync", "add-group", "--out-id", "g2", "--name", "G2", "--parent-out-id", "g1"}), entPath("add_sync_group"),
       {{"out_id", "g2"}, {"name", "G2"}, {"parent_out_id", "g1"}}},
      {ent({"sync", "add-group", "--out-id", "g", "--name", "n", "--orderby", "-2"}), "", {}, 3,
       "--orderby 必须是0或正整数"},
      {ent({"sync", "add-group-member", "--group-out-id", "g1", "--members", "o1"}), entPath("add_sync_group_member"),
       {{"group_out_id", "g1"}, {"members", "o1"}}},
      {ent({"sync", "get-member", "--out-ids", "o1", "--user-ids", "annb"}), entPath("get_member_by_out_id"),
       {{"out_ids", "o1"}, {"user_ids", "annb"}}},
      {ent({"sync", "get-group", "--out-ids", "g1,g2"}), entPath("get_group_by_out_id"), {{"out_ids", "g1,g2"}}},
      {ent({"sync", "del-group-member", "--group-out-id", "g1", "--members", "o1"}), entPath("del_sync_group_member"),
       {{"group_out_id", "g1"}, {"members", "o1"}}},
      {ent({"sync", "del-member-group", "--members", "o1"}), entPath("del_sync_member_group"), {{"members", "o1"}}},
      {ent({"sync", "add-admin", "--out-id", "o1", "--email", "a@b.co", "--type", "1"}), entPath("add_sync_admin"),
       {{"out_id", "o1"}, {"member_email", "a@b.co"}, {"type", "1"}}},
      {ent({"sync", "add-admin", "--out-id", "o1", "--type", "-5"}), entPath("add_sync_admin"), {{"out_id", "o1"}}},
      {ent({"sync", "add-admin", "--out-id", "o1", "--type", "2"}), "", {}, 3, "--type 必须是0或1"},
      {ent({"sync", "del-group", "--groups", "g2,g1"}), entPath("del_sync_group"), {{"groups", "g2,g1"}}},
      {ent({"sync", "del-member", "--members", "o1"}), entPath("del_sync_member"), {{"members", "o1"}}},
      {ent({"log", "--type", "9", "--orderby", "asc", "--start-dateline", "1", "--end-dateline", "2", "--size", "5"}),
       entPath("log"),
       {{"type", "9"}, {"orderby", "asc"}, {"start_dateline", "1"}, {"end_dateline", "2"}, {"start", "0"},
        {"size", "5"}}},
      {ent({"log", "--type", "10"}), "", {}, 3, "--type 必须是1~9的整数"},
      {ent({"log", "--type", "x"}), "", {}, 3, "--type 必须是1~9的整数"},
      {ent({"log", "--start", "-1", "--size", "0", "--type", "x"}), "", {}, 3, "--start 必须是0或正整数"},
  };
  // The rows share the emulator's directory state. Group Lab is created, renamed to Lab2, given
  // member emu and stripped of it, then deleted together with Sub. Sync member o1 and groups g1
  // and g2 exist before they are read back and removed, so reordering rows breaks the ones that
  // read an earlier write.
  return rows;
}

// Prepends both words, ent and file, through the initializer-list overload of insert.
std::vector<std::string> entFile(std::vector<std::string> rest) {
  rest.insert(rest.begin(), {"ent", "file"});
  return rest;
}

// Library file rows expect POST under /m-open/1/file/, the prefix chosenParams checks before it
// strips org_client_id.
std::string filePath(const char* op) { return std::string("POST /m-open/1/file/") + op; }

// Library file commands in library 101 (library credentials from the environment, the binding of
// --mount-id 101 made beforehand); rows build on each other's writes. Seed: Documents/, readme.txt.
const std::vector<Row>& entFileRows() {
  // Used as the --filehash of the registration row below and expected back unchanged in its
  // params.
  static const std::string welcomeSha1 = "85fcd345dd2c8f9e3199adb5459a5e1dc2d4e76c";
  // Values the command rewrites show in the expected params. --overwrite 2 on create-file arrives
  // as 0, with mount_id 0 added. --open 2 on download-url arrives as 0. ls --start 0 is left out,
  // while --start 5 is sent. A link without --auth goes out with auth preview. Exit codes differ
  // by check: out-of-range values on ls, history, recycle, lock and upload-servers give 5. search
  // reports the same size message as ls with code 3, and the path and startline checks also give
  // 3.
  static const std::vector<Row> rows = {
      {entFile({"ls", "--fullpath", "D:/x/Documents", "--start", "0", "--tag", "t", "--hashs", "h"}), filePath("ls"),
       {{"fullpath", "/Documents"}, {"tag", "t"}, {"size", "100"}, {"hashs", "h"}}},
      {entFile({"ls", "--start", "5", "--size", "2"}), filePath("ls"), {{"start", "5"}, {"size", "2"}}},
      {entFile({"ls", "--size", "0"}), "", {}, 5, "--size 必须是大于0的整数, 当前值: 0"},
      {entFile({"ls", "--start", "-1"}), "", {}, 5, "--start 必须是0或正整数, 当前值: -1"},
      {entFile({"updates"}), filePath("updates")},
      {entFile({"updates", "--dir", "0", "--fetch-dateline", "0", "--mode", "compare"}), filePath("updates"),
       {{"dir", "0"}, {"fetch_dateline", "0"}, {"mode", "compare"}}},
      {entFile({"updates-count", "--begin-dateline", "1", "--end-dateline", "1900000000000"}),
       filePath("updates_count"), {{"begin_dateline", "1"}, {"end_dateline", "1900000000000"}, {"showdel", "0"}}},
      {entFile({"create-folder", "--fullpath", "/Reports", "--op-name", "Bot"}), filePath("create_folder"),
       {{"fullpath", "/Reports"}, {"op_name", "Bot"}}},
      {entFile({"create-folder", "--fullpath", "/a:b"}), "", {}, 3, "路径「/a:b」中的文件(夹)名不合法"},
      // Registration only, of content the library already holds.
      {entFile({"create-file", "--fullpath", "/Reports/w.txt", "--filehash", welcomeSha1, "--filesize", "8",
                "--op-id", "7", "--overwrite", "2"}),
       filePath("create_file"),
       {{"fullpath", "/Reports/w.txt"}, {"filehash", welcomeSha1}, {"filesize", "8"}, {"mount_id", "0"},
        {"op_id", "7"}, {"overwrite", "0"}}},
      {entFile({"create-file"}), "", {}, 3, "请提供 --file（本地文件路径）或同时提供 --fullpath / --filehash / --filesize"},
      {entFile({"create-file", "--fullpath", "/a.txt", "--filehash", "h"}), "", {}, 3,
       "API 模式下 --filehash 和 --filesize 为必需参数"},
      {entFile({"create-file", "--fullpath", "/a.txt", "--filehash", "h", "--filesize", "x"}), "", {}, 3,
       "--filesize 必须为整数: parsing \\\"x\\\": invalid syntax"},
      {entFile({"create-file", "--file", "/no/such/file"}), "", {}, 3, "本地文件不存在: /no/such/file"},
      {entFile({"upload-dir", "--local", "/no/such/dir", "--jobs", "64"}), "", {}, 3, "本地目录不存在: /no/such/dir"},
      {entFile({"download-dir", "--local", "/tmp/unused", "--retries", "11"}), "", {}, 3, "--retries 必须在 0 到 10 之间"},
      {entFile({"upload-servers", "--rand", "r1"}), filePath("upload_servers"), {{"timeout", "300"}, {"rand", "r1"}}},
      {entFile({"upload-servers", "--rand", "r1", "--timeout", "1"}), "", {}, 5, "--timeout 必须为大于1的数"},
      {entFile({"info", "--fullpath", "readme.txt", "--attribute", "1", "--net", "in", "--hid", "v", "--ignores", "tag"}),
       filePath("info"),
       {{"fullpath", "readme.txt"}, {"attribute", "1"}, {"net", "in"}, {"hid", "v"}, {"ignores", "tag"}}},
      {entFile({"download", "--mount-id", "101", "--fullpath", "/Reports/w.txt", "--open", "1"}),
       filePath("download_url"), {{"mount_id", "101"}, {"fullpath", "/Reports/w.txt"}, {"open", "1"}}},
      {entFile({"download-url", "--fullpath", "/readme.txt", "--open", "2", "--filename", "f", "--filehash", "fh",
                "--net", "in", "--op-name", "Bot"}),
       filePath("download_url"),
       {{"fullpath", "/readme.txt"}, {"open", "0"}, {"filename", "f"}, {"filehash", "fh"}, {"net", "in"},
        {"op_name", "Bot"}}},
      {entFile({"preview-url", "--fullpath", "/readme.txt", "--watermark", "--wm-content", "W", "--member-name", "m",
                "--thumbnail", "--annotation", "a", "--annotation-mode", "x", "--op-id", "1", "--out-id", "o",
                "--account", "acc"}),
       filePath("preview_url"),
       {{"fullpath", "/readme.txt"}, {"watermark", "1"}, {"wm_content", "W"}, {"member_name", "m"},
        {"thumbnail", "1"}, {"annotation", "a"}, {"annotation_mode", "x"}, {"op_id", "1"}, {"out_id", "o"},
        {"account", "acc"}}},
      {entFile({"export-url", "--fullpath", "/readme.txt", "--watermark", "--wm-content", "W"}),
       filePath("preview_download_url"), {{"fullpath", "/readme.txt"}, {"watermark", "1"}, {"wm_content", "W"}}},
      // Its own text --timeout, not the global integer one.
      {entFile({"cedit-url", "--fullpath", "/readme.txt", "--readonly", "--timeout", "1h", "--op-id", "1",
                "--out-id", "o", "--account", "a"}),
       filePath("cedit_url"),
       {{"fullpath", "/readme.txt"}, {"readonly", "1"}, {"timeout", "1h"}, {"op_id", "1"}, {"out_id", "o"},
        {"account", "a"}}},
      {entFile({"search", "--keywords", "read", "--path", "D:/x/", "--scope", R"(["filename","content"])", "--start",
                "1"}),
       filePath("search"),
       {{"keywords", "read"}, {"path", "/"}, {"scope", R"(["filename","content"])"}, {"start", "1"}, {"size", "100"}}},
      {entFile({"search", "--keywords", "k", "--size", "0"}), "", {}, 3, "--size 必须是大于0的整数, 当前值: 0"},
      {entFile({"search", "--keywords", "k", "--scope", "[]"}), "", {}, 3, "--scope 不能为空数组"},
      {entFile({"copy", "--from-fullpath", "/readme.txt", "--fullpath", "/Reports/copy.txt", "--overwrite", "1",
                "--op-id", "2", "--op-name", "Ann"}),
       filePath("copy"),
       {{"from_fullpath", "/readme.txt"}, {"fullpath", "/Reports/copy.txt"}, {"overwrite", "1"}, {"op_id", "2"},
        {"op_name", "Ann"}}},
      {entFile({"copy", "--from-fullpath", "/readme.txt", "--fullpath", "/a|b"}), "", {}, 3, "路径「/a|b」"},
      {entFile({"mcopy", "--from-fullpaths", "/readme.txt|D:/x/Reports", "--paths", "/Documents", "--copy-all", "1"}),
       filePath("mcopy"), {{"from_fullpaths", "/readme.txt|/Reports"}, {"paths", "/Documents"}, {"copy_all", "1"}}},
      {entFile({"mcopy", "--from-fullpaths", "/a|/b.", "--paths", "/Documents"}), "", {}, 3, "不能以 . 结尾"},
      {entFile({"move", "--fullpath", "/Documents/readme.txt", "--dest-fullpath", "/Documents/moved.txt"}),
       filePath("move"), {{"fullpath", "/Documents/readme.txt"}, {"dest_fullpath", "/Documents/moved.txt"}}},
      {entFile({"move", "--fullpath", "/a", "--dest-fullpath", "/b//c"}), "", {}, 3, "文件名不能为空"},
      {entFile({"history", "--fullpath", "/readme.txt", "--size", "5"}), filePath("history"),
       {{"fullpath", "/readme.txt"}, {"start", "0"}, {"size", "5"}}},
      {entFile({"history", "--fullpath", "/readme.txt", "--start", "-1"}), "", {}, 5, "--start 必须是0或正整数"},
      {entFile({"history", "--fullpath", "/readme.txt", "--size", "0"}), "", {}, 5, "--size 必须是大于0的整数"},
      {entFile({"add-tag", "--fullpath", "/Reports/copy.txt", "--tag", "x;y", "--op-name", "Bot"}),
       filePath("add_tag"), {{"fullpath", "/Reports/copy.txt"}, {"tag", "x;y"}, {"op_name", "Bot"}}},
      {entFile({"del-tag", "--fullpath", "/Reports/copy.txt", "--tag", "y"}), filePath("del_tag"),
       {{"fullpath", "/Reports/copy.txt"}, {"tag", "y"}}},
      {entFile({"set-metadata", "--fullpath", "/readme.txt", "--key", "k", "--metadata", "v", "--display", "K"}),
       filePath("set_metadata"), {{"fullpath", "/readme.txt"}, {"key", "k"}, {"metadata", "v"}, {"display", "K"}}},
      {entFile({"del-metadata", "--fullpath", "/readme.txt", "--key", "k"}), filePath("del_metadata"),
       {{"fullpath", "/readme.txt"}, {"key", "k"}}},
      {entFile({"lock", "--fullpath", "/readme.txt", "--lock", "lock", "--op-name", "Bot"}), filePath("lock"),
       {{"fullpath", "/readme.txt"}, {"lock", "lock"}, {"op_name", "Bot"}}},
      {entFile({"lock", "--fullpath", "/readme.txt", "--lock", "LOCK"}), "", {}, 5,
       "--lock 参数值必须是 lock(上锁) 或 unlock(解锁), 当前值: \\\"LOCK\\\""},
      {entFile({"link", "--fullpath", "/readme.txt", "--password", "p", "--keep", "--access-limit", "3",
                "--wm-content", "W"}),
       filePath("link"),
       {{"fullpath", "/readme.txt"}, {"auth", "preview"}, {"password", "p"}, {"keep", "1"}, {"access_limit", "3"},
        {"wm_content", "W"}}},
      {entFile({"link", "--fullpath", "/readme.txt", "--deadline", "1900000000", "--startline", "5", "--op-id", "9",
                "--auth", "download", "--op-name", "Ann"}),
       filePath("link"),
       {{"fullpath", "/readme.txt"}, {"deadline", "1900000000"}, {"startline", "5"}, {"op_id", "9"},
        {"auth", "download"}, {"op_name", "Ann"}}},
      {entFile({"link", "--fullpath", "/readme.txt", "--startline", "0"}), "", {}, 3,
       "--startline 的值 0 超出允许范围 >= 1"},
      {entFile({"links", "--file", "1"}), filePath("links"), {{"file", "1"}}},
      {entFile({"link-close", "--fullpath", "/readme.txt", "--op-id", "1"}), filePath("link_close"),
       {{"fullpath", "/readme.txt"}, {"op_id", "1"}}},
      {entFile({"set-permission-inherit", "--fullpath", "/Documents"}), filePath("set_permission_inherit"),
       {{"fullpath", "/Documents"}, {"inherit", "0"}}},
      {entFile({"file-permission", "--fullpath", "/Documents", "--permissions", R"({"1":["file_preview"]})",
                "--is-group"}),
       filePath("file_permission"),
       {{"fullpath", "/Documents"}, {"permissions", R"({"1":["file_preview"]})"}, {"is_group", "1"},
        {"is_out", "0"}}},
      {entFile({"get-all-permission", "--fullpath", "/Documents"}), filePath("get_all_permission"),
       {{"fullpath", "/Documents"}}},
      {entFile({"get-permission", "--fullpath", "/Documents", "--member-id", "1", "--out-id", "o", "--account", "a"}),
       filePath("get_permission"), {{"fullpath", "/Documents"}, {"member_id", "1"}, {"out_id", "o"}, {"account", "a"}}},
      {entFile({"reset-permission", "--fullpath", "/Documents", "--groups", "1", "--members", "2", "--clear"}),
       filePath("reset_permission"), {{"fullpath", "/Documents"}, {"groups", "1"}, {"members", "2"}, {"clear", "1"}}},
      {entFile({"del", "--fullpath", "/Reports/copy.txt", "--op-id", "1"}), filePath("del"),
       {{"fullpath", "/Reports/copy.txt"}, {"op_id", "1"}, {"destroy", "0"}}},
      {entFile({"recycle", "--keyword", "copy", "--order", "name"}), filePath("recycle"),
       {{"keyword", "copy"}, {"order", "name"}, {"size", "100"}}},
      {entFile({"recycle", "--size", "0"}), "", {}, 5, "--size 必须是大于0的整数, 当前值: 0"},
      {entFile({"recover", "--fullpaths", "/Reports/copy.txt", "--op-name", "Bot"}), filePath("recover"),
       {{"fullpaths", "/Reports/copy.txt"}, {"op_name", "Bot"}}},
      {entFile({"del", "--tag", "x", "--path", "D:/x/Reports", "--destroy"}), filePath("del"),
       {{"tag", "x"}, {"path", "/Reports"}, {"destroy", "1"}}},
      {entFile({"del", "--fullpath", "/Reports/w.txt"}), filePath("del"),
       {{"fullpath", "/Reports/w.txt"}, {"destroy", "0"}}},
      {entFile({"del-completely", "--fullpaths", "/Reports/w.txt", "--tag", "t", "--op-id", "1"}),
       filePath("del_completely"), {{"fullpaths", "/Reports/w.txt"}, {"tag", "t"}, {"op_id", "1"}}},
      {entFile({"queue-status", "--queue-id", "q-1"}), filePath("queue_status"), {{"queue_id", "q-1"}}},
      {entFile({"stat"}), filePath("stat")},
  };
  // Order matters. /Reports is made before w.txt is registered in it and copy.txt copied into it.
  // copy.txt gets tags x and y, loses y, goes to the recycle bin, returns with recover, and is
  // then destroyed by the deletion by tag x. Each row sees the state the previous ones left.
  return rows;
}

// Takes the group name as a C string and prepends it, for the account, favorite, contact and
// library rows.
std::vector<std::string> in(const char* group, std::vector<std::string> rest) {
  rest.insert(rest.begin(), group);
  return rest;
}

// account commands. The avatar and logo chains make two requests each; their own tests follow them.
const std::vector<Row>& accountRows() {
  // The bare {"account"} row runs the group command itself: exit 0, no request, and the output
  // must name change-password. Some parameter names differ from their flags: --server-type goes
  // out as type and --storage-point as storage_point. Empty required values fail locally with code
  // 3 before any request. So does the avatar row with a missing file, which logs no upload.
  static const std::vector<Row> rows = {
      {{"account"}, "", {}, 0, "change-password"},
      {in("account", {"mount"}), "GET /m-api/1/account/mount"},
      {in("account", {"info"}), "GET /m-api/1/account/info"},
      {in("account", {"find-password", "--email", "ann@example.com"}), "GET /m-api/1/account/findpassword",
       {{"email", "ann@example.com"}}},
      {in("account", {"find-password", "--email", ""}), "", {}, 3, "email 不能为空"},
      {in("account", {"ent-info", "--ent-id", "1"}), "GET /m-api/1/account/ent_info", {{"ent_id", "1"}}},
      {in("account", {"ent-info", "--ent-id", ""}), "", {}, 3, "ent-id 不能为空"},
      {in("account", {"devices"}), "GET /m-api/1/account/device_list"},
      {in("account", {"toggle-device", "--device-id", "2", "--state", "0"}), "GET /m-api/1/account/toggle_device",
       {{"device_id", "2"}, {"state", "0"}}},
      {in("account", {"delete-device", "--device-id", "2"}), "GET /m-api/1/account/del_device", {{"device_id", "2"}}},
      {in("account", {"delete-device", "--device-id", ""}), "", {}, 3, "device-id 不能为空"},
      {in("account", {"disable-new-device", "--state", "1"}), "GET /m-api/1/account/disable_new_device",
       {{"state", "1"}}},
      {in("account", {"disable-new-device", "--state", "2"}), "", {}, 3, "state 必须为 1(启用) 或 0(禁用)"},
      // The old password travels as its MD5 (of "emu-password"), the new one as typed.
      {in("account", {"change-password", "--old-password", "emu-password", "--new-password", "n3w", "--refresh-token",
                      "rt-1"}),
       "GET /m-api/1/account/changepassword",
       {{"old_password", "3ed3fd8b4e36c238e0244fc0a5b312c1"}, {"new_password", "n3w"}, {"refresh_token", "rt-1"}}},
      {in("account", {"change-password", "--old-password", "", "--new-password", "x"}), "", {}, 3,
       "old-password 和 new-password 不能为空"},
      {in("account", {"servers", "--server-type", "upload", "--storage-point", "sp1"}), "GET /m-api/1/account/servers",
       {{"type", "upload"}, {"storage_point", "sp1"}}},
      {in("account", {"settings"}), "GET /m-api/1/account/setting"},
      {in("account", {"resend-mail", "--email", "ann@example.com"}), "GET /m-api/1/account/resend_mail",
       {{"email", "ann@example.com"}}},
      {in("account", {"resend-mail", "--email", ""}), "", {}, 3, "email 不能为空"},
      {in("account", {"bind-mail", "--email", "ann@example.com"}), "GET /m-api/1/account/bind_mail",
       {{"email", "ann@example.com"}}},
      {in("account", {"update-ent", "--ent-id", "1", "--name", "Acme"}), "GET /m-api/1/account/update_ent",
       {{"ent_id", "1"}, {"name", "Acme"}}},
      {in("account", {"update-ent", "--ent-id", ""}), "", {}, 3, "ent-id 不能为空"},
      {in("account", {"update-ent", "--ent-id", "1", "--logo", "logo.bmp"}), "", {}, 3,
       "logo 格式不支持 .bmp，仅支持 JPG、GIF、PNG"},
      {in("account", {"upload-avatar", "--file", "/no/such/avatar.png"}), "", {}, 3, "读取文件失败"},
      {in("account", {"upload-avatar", "--file", ""}), "", {}, 3, "file 不能为空"},
      {in("account", {"software"}), "GET /m-api/1/account/software"},
  };
  return rows;
}

// Prepends "ent org"; these rows run in EveryEntCommandTest, with the enterprise credentials in
// the environment.
std::vector<std::string> org(std::vector<std::string> rest) {
  rest.insert(rest.begin(), {"ent", "org"});
  return rest;
}

// Library management: library 3 is the one the first row creates.
const std::vector<Row>& entOrgRows() {
  // Values mostly pass as typed: the leading space in " Made" is kept. --capacity 0 on create is
  // left out, while --capacity 100 on set goes out as org_capacity. A name or title of only
  // whitespace fails locally with code 5. --role-id x goes out on add-member and comes back with
  // code 3, but fails locally on set-member-role, as 1.5 does on set-group-role. An empty --act on
  // log is left out, and log without --size sends size 100.
  static const std::vector<Row> rows = {
      {org({"create", "--name", " Made", "--logo", "http://l", "--capacity", "0", "--storage-point", "sp", "--out-id",
            "ext-1"}),
       orgPath("create"),
       {{"org_name", " Made"}, {"org_logo", "http://l"}, {"storage_point_name", "sp"}, {"out_id", "ext-1"}}},
      {org({"create", "--name", " \t "}), "", {}, 5, "参数 --name 不能为空"},
      {org({"set", "--org-id", "3", "--name", "Made2", "--capacity", "100"}), orgPath("set"),
       {{"org_id", "3"}, {"org_name", "Made2"}, {"org_capacity", "100"}}},
      {org({"info", "--out-id", "ext-1"}), orgPath("info"), {{"out_id", "ext-1"}}},
      {org({"search", "--prefix", "Ma", "--size", "5"}), orgPath("search"), {{"prefix", "Ma"}, {"size", "5"}}},
      {org({"search", "--size", "0"}), "", {}, 3, "--size 必须是大于0的整数"},
      {org({"info-by-member", "--member-id", "1"}), orgPath("info_by_member"), {{"member_id", "1"}}},
      {org({"set-by-member", "--account", "emu", "--capacity", "10"}), orgPath("set_by_member"),
       {{"account", "emu"}, {"capacity", "10"}}},
      {org({"list", "--type", "0", "--member-id", "1"}), orgPath("ls"), {{"type", "0"}, {"member_id", "1"}}},
      {org({"list", "--type", "01"}), "", {}, 3, "--type 必须是 0(所有)、1(非个人文件库) 或 2(个人文件库)"},
      {org({"bind", "--org-id", "1", "--title", "My App"}), orgPath("bind"), {{"org_id", "1"}, {"title", "My App"}}},
      {org({"bind", "--org-id", "1", "--title", "  "}), "", {}, 5, "参数 --title 不能为空"},
      {org({"unbind", "--org-client-id", "emu-org-client-1"}), orgPath("unbind"),
       {{"org_client_id", "emu-org-client-1"}}},
      {org({"add-member", "--org-id", "3", "--member-ids", "2", "--role-id", "2"}), orgPath("add_member"),
       {{"org_id", "3"}, {"member_ids", "2"}, {"role_id", "2"}}},
      {org({"add-member", "--org-id", "3", "--member-ids", "2", "--role-id", "x"}), orgPath("add_member"),
       {{"org_id", "3"}, {"member_ids", "2"}, {"role_id", "x"}},
       3},
      {org({"set-member-role", "--org-id", "3", "--member-ids", "2", "--role-id", "x"}), "", {}, 3,
       "--role-id 必须是整数"},
      {org({"set-member-role", "--org-id", "3", "--member-ids", "2", "--role-id", "3"}), orgPath("set_member_role"),
       {{"org_id", "3"}, {"member_ids", "2"}, {"role_id", "3"}}},
      {org({"members", "--org-id", "3", "--size", "5"}), orgPath("get_members"),
       {{"org_id", "3"}, {"start", "0"}, {"size", "5"}}},
      {org({"members", "--org-id", "3", "--start", "-1", "--size", "0"}), "", {}, 3, "--start 必须是0或正整数"},
      {org({"member", "--org-id", "3", "--ids", "2", "--type", "member_id"}), orgPath("get_member"),
       {{"org_id", "3"}, {"ids", "2"}, {"type", "member_id"}}},
      {org({"set-owner", "--org-id", "3", "--member-id", "1", "--role-id", "0"}), orgPath("set_owner"),
       {{"org_id", "3"}, {"member_id", "1"}, {"role_id", "0"}}},
      {org({"del-member", "--org-id", "3", "--member-ids", "2"}), orgPath("del_member"),
       {{"org_id", "3"}, {"member_ids", "2"}}},
      {org({"add-group", "--org-id", "3", "--group-id", "1", "--role-id", "2"}), orgPath("add_group"),
       {{"org_id", "3"}, {"group_id", "1"}, {"role_id", "2"}}},
      {org({"set-group-role", "--org-id", "3", "--group-id", "1", "--role-id", "1.5"}), "", {}, 3,
       "--role-id 必须是整数"},
      {org({"set-group-role", "--org-id", "3", "--group-id", "1", "--role-id", "3"}), orgPath("set_group_role"),
       {{"org_id", "3"}, {"group_id", "1"}, {"role_id", "3"}}},
      {org({"groups", "--org-id", "3"}), orgPath("get_groups"), {{"org_id", "3"}}},
      {org({"del-group", "--org-id", "3", "--group-id", "1"}), orgPath("del_group"),
       {{"org_id", "3"}, {"group_id", "1"}}},
      {org({"log", "--org-id", "1", "--act", "1014,0", "--orderby", "desc", "--start-dateline", "5", "--size", "10"}),
       orgPath("log"),
       {{"org_id", "1"}, {"act", "1014,0"}, {"orderby", "desc"}, {"start_dateline", "5"}, {"start", "0"},
        {"size", "10"}}},
      {org({"log", "--mount-id", "101", "--act", ""}), orgPath("log"),
       {{"mount_id", "101"}, {"start", "0"}, {"size", "100"}}},
      // The error envelope shows the quotes escaped.
      {org({"log", "--act", "1, 2"}), "", {}, 3,
       "--act 包含无效值 \\\" 2\\\", 允许值: 0,1,2,3,4,5,6,12,13,20,21,1014,1015,1016,1017,1018"},
      {org({"log", "--act", "1,99"}), "", {}, 3, "--act 包含无效值 \\\"99\\\""},
      {org({"destroy", "--org-id", "3"}), orgPath("destroy"), {{"org_id", "3"}}},
  };
  // The rows between the first and last address the library by id 3 or by its out id ext-1, so the
  // destroy row has to stay last.
  return rows;
}

// favorite commands on the seed file of library 101. An empty list is one request; a partial page
// asks for the next one, which the paging tests cover.
const std::vector<Row>& favoriteRows() {
  // add and remove send fav_id -1 when no --fav-id is given. A --mount-id of 0 fails locally,
  // while -1 goes out and comes back with code 1. The list row expects size 50 in the request
  // although 10 was typed, with fav_id and start as given.
  static const std::vector<Row> rows = {
      {{"favorite"}, "", {}, 0, "Usage:"},
      {in("favorite", {"add", "--mount-id", "101", "--fullpath", "readme.txt"}), "GET /m-api/1/favorites/add_file",
       {{"mount_id", "101"}, {"fullpath", "readme.txt"}, {"fav_id", "-1"}}},
      {in("favorite", {"add", "--mount-id", "0", "--fullpath", "a"}), "", {}, 3, "mount-id 无效"},
      {in("favorite", {"add", "--mount-id", "101", "--fullpath", ""}), "", {}, 3, "fullpath 不能为空"},
      // A negative library id is the service's to refuse.
      {in("favorite", {"add", "--mount-id", "-1", "--fullpath", "a"}), "GET /m-api/1/favorites/add_file",
       {{"mount_id", "-1"}, {"fullpath", "a"}, {"fav_id", "-1"}}, 1},
      {in("favorite", {"remove", "--mount-id", "101", "--fullpath", "readme.txt"}), "GET /m-api/1/favorites/del_file",
       {{"mount_id", "101"}, {"fullpath", "readme.txt"}, {"fav_id", "-1"}}},
      {in("favorite", {"remove", "--mount-id", "0", "--fullpath", "a"}), "", {}, 3, "mount-id 无效"},
      {in("favorite", {"list", "--fav-id", "2", "--start", "5", "--size", "10"}), "GET /m-api/1/favorites/get_files",
       {{"fav_id", "2"}, {"start", "5"}, {"size", "50"}}},
  };
  return rows;
}

// contact commands in enterprise 1 of the emulator: the department made first gets id 1, the member
// 1001.
const std::vector<Row>& contactRows() {
  // The rows depend on order: Sales is created, renamed to Sales EU, receives member 1001 and
  // loses it again, and is deleted last. Member-id flags go out under underscore names,
  // --member-ids as _member_ids and --to-member-id as _to_member_id. group add and group list send
  // group_id 0 when no group is named. group members with --size 0 sends neither start nor size,
  // while --size -1 fails locally.
  static const std::vector<Row> rows = {
      {{"contact"}, "", {}, 0, "root-group"},
      {in("contact", {"root-group", "--ent-id", "1"}), "GET /m-api/1/contact/root_group", {{"ent_id", "1"}}},
      {in("contact", {"root-group", "--ent-id", ""}), "", {}, 3, "ent-id 不能为空"},
      {in("contact", {"group", "add", "--ent-id", "1", "--name", "Sales", "--state", "1"}),
       "POST /m-api/1/contact/add_group", {{"ent_id", "1"}, {"group_id", "0"}, {"name", "Sales"}, {"state", "1"}}},
      {in("contact", {"group", "add", "--ent-id", "1", "--name", "X", "--state", "2"}), "", {}, 3,
       "--state 的值必须是 0 或 1"},
      {in("contact", {"group", "list", "--ent-id", "1", "--filter", "0"}), "GET /m-api/1/contact/group_list",
       {{"ent_id", "1"}, {"group_id", "0"}, {"filter", "0"}}},
      {in("contact", {"group", "list", "--ent-id", ""}), "", {}, 3, "ent-id 不能为空"},
      {in("contact", {"group", "search", "--ent-id", "1", "--keyword", "sal"}), "GET /m-api/1/contact/search_group",
       {{"ent_id", "1"}, {"keyword", "sal"}}},
      {in("contact", {"group", "search", "--ent-id", "1", "--keyword", ""}), "", {}, 3, "keyword 不能为空"},
      {in("contact", {"group", "update", "--ent-id", "1", "--group-id", "1", "--name", "Sales EU"}),
       "POST /m-api/1/contact/update_group", {{"ent_id", "1"}, {"group_id", "1"}, {"name", "Sales EU"}}},
      {in("contact", {"group", "update", "--ent-id", "1", "--group-id", "1", "--state", "on"}), "", {}, 3,
       "--state 的值必须是 0 或 1"},
      {in("contact", {"member", "add", "--ent-id", "1", "--name", "Ann", "--password", "pw-1", "--group-id", "1",
                      "--email", "ann@example.com", "--account", "ann", "--phone", "13800000000", "--title", "Eng",
                      "--expire", "2030-01-01", "--leader-id", "1"}),
       "POST /m-api/1/contact/add_member",
       {{"ent_id", "1"}, {"member_name", "Ann"}, {"member_password", "pw-1"}, {"group_id", "1"},
        {"member_email", "ann@example.com"}, {"member_account", "ann"}, {"member_phone", "13800000000"},
        {"member_title", "Eng"}, {"expire", "2030-01-01"}, {"leader_id", "1"}}},
      {in("contact", {"member", "add", "--ent-id", "1", "--name", "B", "--password", ""}), "", {}, 3,
       "--password 不能为空"},
      {in("contact", {"member", "add", "--ent-id", "1", "--name", "B", "--password", "p", "--phone", "12800000000"}), "",
       {}, 3, "--phone 必须是有效的中国大陆手机号"},
      {in("contact", {"group", "members", "--ent-id", "1", "--group-id", "1", "--size", "0", "--keyword", "Ann",
                      "--show-child", "--filter", "0"}),
       "GET /m-api/1/contact/group_member_list",
       {{"ent_id", "1"}, {"group_id", "1"}, {"keyword", "Ann"}, {"show_child", "1"}, {"filter", "0"}}},
      {in("contact", {"group", "members", "--ent-id", "1", "--start", "2", "--size", "5"}),
       "GET /m-api/1/contact/group_member_list", {{"ent_id", "1"}, {"start", "2"}, {"size", "5"}}},
      {in("contact", {"group", "members", "--ent-id", "1", "--size", "-1"}), "", {}, 3, "--size 必须是大于 0 的整数"},
      {in("contact", {"group", "members", "--ent-id", "1", "--start", "-1"}), "", {}, 3,
       "--start 必须是 0 或正整数"},
      {in("contact", {"group", "add-member", "--ent-id", "1", "--group-id", "1", "--member-ids", "1001"}),
       "GET /m-api/1/contact/add_group_member", {{"ent_id", "1"}, {"group_id", "1"}, {"_member_ids", "1001"}}},
      {in("contact", {"group", "remove-member", "--ent-id", "1", "--group-id", "1", "--member-ids", "1001"}),
       "GET /m-api/1/contact/remove_group_member", {{"ent_id", "1"}, {"group_id", "1"}, {"_member_ids", "1001"}}},
      {in("contact", {"member", "info", "--ent-id", "1", "--member-id", "1001", "--with-groups", "--show-space"}),
       "GET /m-api/1/contact/member_info",
       {{"ent_id", "1"}, {"_member_id", "1001"}, {"with_groups", "1"}, {"show_space", "1"}}},
      {in("contact", {"member", "info", "--ent-id", "1", "--member-id", ""}), "", {}, 3,
       "ent-id 和 member-id 不能为空"},
      {in("contact", {"member", "groups", "--ent-id", "1", "--member-id", "1001"}), "GET /m-api/1/contact/member_groups",
       {{"ent_id", "1"}, {"_member_id", "1001"}}},
      {in("contact", {"member", "groups", "--ent-id", "", "--member-id", "1001"}), "", {}, 3,
       "ent-id 和 member-id 不能为空"},
      {in("contact", {"member", "update", "--ent-id", "1", "--member-ids", "1001", "--title", "Lead", "--state", "0",
                      "--password", "pw-2"}),
       "POST /m-api/1/contact/update_member",
       {{"ent_id", "1"}, {"_member_ids", "1001"}, {"member_title", "Lead"}, {"state", "0"},
        {"member_password", "pw-2"}}},
      {in("contact", {"member", "update", "--ent-id", "1", "--member-ids", "1001", "--state", "3"}), "", {}, 3,
       "--state 的值必须是 0 或 1"},
      {in("contact", {"member", "update", "--ent-id", "1", "--member-ids", "1001", "--phone", "1380000"}), "", {}, 3,
       "--phone 必须是有效的中国大陆手机号"},
      {in("contact", {"member", "remove", "--ent-id", "1", "--member-ids", "1001", "--to-member-id", "1"}),
       "POST /m-api/1/contact/remove_member", {{"ent_id", "1"}, {"_member_ids", "1001"}, {"_to_member_id", "1"}}},
      {in("contact", {"member", "remove", "--ent-id", "1", "--member-ids", "", "--to-member-id", "1"}), "", {}, 3,
       "member-ids 不能为空"},
      {in("contact", {"member", "remove", "--ent-id", "1", "--member-ids", "5", "--to-member-id", ""}), "", {}, 3,
       "to-member-id 不能为空"},
      {in("contact", {"group", "delete", "--ent-id", "1", "--group-id", "1"}), "POST /m-api/1/contact/del_group",
       {{"ent_id", "1"}, {"group_id", "1"}}},
  };
  // The ids 1 and 1001 are written into the rows, since a Row holds only fixed arguments and
  // cannot read an earlier answer.
  return rows;
}

// library commands: library 1 of the emulator, and the first one created, which gets org id 1001.
const std::vector<Row>& libraryRows() {
  // create with --capacity 0 sends no capacity, while 1024 is sent with its storage point. members
  // with --state 0 leaves state out, but --state 1 sends it, and start appears only when given.
  // library list is the one row whose request lands outside /m-api/1/library/: it reads the
  // account's mounts. The update and delete rows address the library the create rows made, so they
  // must stay after them.
  static const std::vector<Row> rows = {
      {{"library"}, "", {}, 0, "search-group"},
      {in("library", {"create", "--name", "Lab", "--ent-id", "0", "--capacity", "0"}), "GET /m-api/1/library/create",
       {{"name", "Lab"}, {"ent_id", "0"}}},
      {in("library", {"create", "--name", "Lab 2", "--ent-id", "1", "--capacity", "1024", "--storage-point", "sp1"}),
       "GET /m-api/1/library/create",
       {{"name", "Lab 2"}, {"ent_id", "1"}, {"capacity", "1024"}, {"storage_point", "sp1"}}},
      {in("library", {"info", "--org-id", "1001"}), "GET /m-api/1/library/info", {{"org_id", "1001"}}},
      {in("library", {"update", "--org-id", "1001", "--name", "Lab One"}), "GET /m-api/1/library/update",
       {{"org_id", "1001"}, {"name", "Lab One"}}},
      {in("library", {"members", "--org-id", "1", "--state", "0", "--size", "5", "--keyword", "Emu", "--with-info",
                      "--is-out", "--role-ids", "1,2"}),
       "GET /m-api/1/library/members",
       {{"org_id", "1"}, {"size", "5"}, {"keyword", "Emu"}, {"with_info", "1"}, {"is_out", "1"}, {"role_ids", "1,2"}}},
      {in("library", {"members", "--org-id", "1", "--start", "1", "--state", "1", "--with-group",
                      "--group-fullpath"}),
       "GET /m-api/1/library/members",
       {{"org_id", "1"}, {"start", "1"}, {"state", "1"}, {"with_group", "1"}, {"group_fullpath", "1"}}},
      {in("library", {"add-group", "--ent-id", "1", "--org-id", "1", "--group-id", "7", "--role-id", "2"}),
       "GET /m-api/1/library/add_group", {{"ent_id", "1"}, {"org_id", "1"}, {"group_id", "7"}, {"role_id", "2"}}},
      {in("library", {"update-group", "--ent-id", "1", "--org-id", "1", "--group-id", "7", "--role-id", "3"}),
       "GET /m-api/1/library/update_group", {{"ent_id", "1"}, {"org_id", "1"}, {"group_id", "7"}, {"role_id", "3"}}},
      {in("library", {"groups", "--org-id", "1", "--with-info"}), "GET /m-api/1/library/groups",
       {{"org_id", "1"}, {"with_info", "1"}}},
      {in("library", {"search-group", "--org-id", "1", "--keyword", "group"}), "GET /m-api/1/library/search_group",
       {{"org_id", "1"}, {"keyword", "group"}}},
      {in("library", {"remove-group", "--ent-id", "1", "--org-id", "1", "--group-id", "7"}),
       "GET /m-api/1/library/remove_group", {{"ent_id", "1"}, {"org_id", "1"}, {"group_id", "7"}}},
      {in("library", {"add-member", "--org-id", "1", "--member-ids", "1,2", "--role-id", "2"}),
       "GET /m-api/1/library/add_member", {{"org_id", "1"}, {"_member_ids", "1,2"}, {"role_id", "2"}}},
      {in("library", {"update-member", "--org-id", "1", "--member-ids", "2", "--state", "0"}),
       "GET /m-api/1/library/update_member", {{"org_id", "1"}, {"_member_ids", "2"}, {"state", "0"}}},
      {in("library", {"update-member", "--org-id", "1", "--member-ids", "2", "--state", "5"}), "", {}, 3,
       "state 的值必须是 0 或 1"},
      {in("library", {"remove-member", "--org-id", "1", "--member-ids", "2"}), "GET /m-api/1/library/remove_member",
       {{"org_id", "1"}, {"_member_ids", "2"}}},
      {in("library", {"delete", "--org-id", "1001"}), "GET /m-api/1/library/delete", {{"org_id", "1001"}}},
      {in("library", {"list"}), "GET /m-api/1/account/mount"},
  };
  return rows;
}

// Commands that send nothing to the service.
const std::vector<Row>& localRows() {
  // Every row but auth status expects no request and a piece of its output. auth status expects
  // exactly one request with no parameters. logout sits after it, the only row here that needs the
  // login.
  static const std::vector<Row> rows = {
      {{"version"}, "", {}, 0, "Version:"},
      {{"config", "list", "--category", "auth"}, "", {}, 0, "VELORA_"},
      {{"completion", "bash"}, "", {}, 0, "__complete"},
      {{"man", "--dir", "manpages"}, "", {}, 0, "lvc-file-ls.1"},
      {{"auth", "status"}, "GET /m-api/1/account/info", json::object(), 0},
      {{"auth", "logout"}, "", {}, 0, "已清除认证信息"},
  };
  return rows;
}

// doctor and cache: the only request is doctor's look at the service address (the release API is a
// refused port on loopback, so its check fails without a request leaving the machine).
const std::vector<Row>& doctorCacheRows() {
  // Both doctor rows expect a single HEAD / with no parameters. The --json run with --perf exits
  // 0, while the plain run exits 5, and the rows pin both codes. An extra argument to doctor is
  // rejected with code 3 and no request. cache clean --stale expects a report of zero files
  // deleted.
  static const std::vector<Row> rows = {
      {{"doctor", "--json", "--timeout", "5", "--perf"}, "HEAD /", json::object(), 0},
      {{"doctor", "--timeout", "5"}, "HEAD /", json::object(), 5},
      {{"doctor", "extra"}, "", {}, 3, "unknown command"},
      {{"cache", "status", "--json"}, "", {}, 0, "\"kind\": \"cache_status\""},
      {{"cache", "clean", "--stale"}, "", {}, 0, "[OK] 缓存清理完成：已删除 0 个文件"},
      {{"cache"}, "", {}, 0, "Usage:"},
  };
  return rows;
}

// upgrade against a release API that refuses connections, in a home without backups: every mode
// fails before anything is downloaded or replaced.
const std::vector<Row>& upgradeRows() {
  // Each mode fails with code 5 and its own message while the emulator logs nothing: --check,
  // --list and --version cannot read the release API, and --rollback finds no backup. The
  // extra-argument row fails with code 3.
  static const std::vector<Row> rows = {
      {{"upgrade", "--check"}, "", {}, 5, "检查更新失败"},
      {{"upgrade", "--list", "--all"}, "", {}, 5, "获取版本列表失败"},
      {{"upgrade", "--rollback", "--yes"}, "", {}, 5, "没有可用的备份，无法回滚"},
      {{"upgrade", "--version", "1.0.5", "--force", "--yes"}, "", {}, 5, "获取版本 1.0.5 信息失败"},
      {{"upgrade", "extra"}, "", {}, 3, "unknown command"},
  };
  return rows;
}

// The recovery commands, in a sandbox where nothing has failed yet.
const std::vector<Row>& recoveryRows() {
  // Argument checks fail first with code 3: no selector, both selectors at once, a blank
  // --event-id (two spaces count as none), a missing --event-id or --outcome, and an outcome with
  // a capital letter. Lookups of snapshots that do not exist fail with code 5. finalize with
  // handoff succeeds without any snapshot and reports success as JSON.
  static const std::vector<Row> rows = {
      {{"recovery"}, "", {}, 0, "Usage:"},
      {{"recovery", "plan"}, "", {}, 3, "必须通过 --last 或 --event-id 指定失败快照"},
      {{"recovery", "plan", "--last", "--event-id", "e1"}, "", {}, 3, "--last 和 --event-id 不能同时使用"},
      {{"recovery", "plan", "--event-id", "missing"}, "", {}, 5, "未找到 event_id=missing 对应的失败快照"},
      {{"recovery", "execute", "--event-id", "  "}, "", {}, 3, "必须通过 --last 或 --event-id 指定失败快照"},
      {{"recovery", "execute", "--last"}, "", {}, 5, "读取失败快照失败: open "},
      {{"recovery", "finalize", "--outcome", "failed"}, "", {}, 3, "必须提供 --event-id"},
      {{"recovery", "finalize", "--event-id", "e1"}, "", {}, 3, "必须提供 --outcome"},
      {{"recovery", "finalize", "--event-id", "e1", "--outcome", "Recovered"}, "", {}, 3,
       "--outcome 仅支持 recovered|failed|handoff"},
      {{"recovery", "finalize", "--event-id", "e1", "--outcome", "handoff"}, "", {}, 0, "\"success\": true"},
  };
  return rows;
}

// The token endpoint, from a sandbox with no login yet.
const std::vector<Row>& loginRows() {
  // refresh finds no refresh token and fails with code 2, and an empty password fails locally with
  // 3. The real login sends one POST to the token endpoint and comes last, since it leaves the
  // sandbox logged in.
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
    // The trace label is the joined arguments, so a failure names its row, such as "ent org log
    // --act 1,99".
    SCOPED_TRACE(joined(row.args));
    // Cleared before each run so the log holds only this row's requests; otherwise the count
    // checks would also see what earlier rows sent.
    emulator.clearRequests();
    // sb is taken by const reference, so rows cannot change its environment between runs; only the
    // emulator's state and the sandbox's files carry over from row to row.
    auto r = sb.run(row.args);
    // EXPECT rather than ASSERT, so a wrong exit code still lets the request checks run and
    // report.
    EXPECT_EQ(r.exitCode, row.exitCode) << r.out << r.err;
    const auto log = emulator.requests()["requests"];
    // Local commands and local failures: nothing may have reached the emulator, and the expected
    // text may be on either stream, so both are searched together.
    if (row.request.empty()) {
      EXPECT_EQ(log.size(), 0u) << log.dump();
      EXPECT_NE((r.out + r.err).find(row.message), std::string::npos) << r.out << r.err;
      continue;
    }
    // ASSERT inside this helper returns from runRows, so a row that sends no request or several
    // stops the table there. The test fails and the rows after it do not run.
    ASSERT_EQ(log.size(), 1u) << log.dump();
    // Method and path joined by a space give Row::request's form; GET with /m-api/1/file/ls
    // becomes "GET /m-api/1/file/ls".
    EXPECT_EQ(log[0]["method"].get<std::string>() + " " + log[0]["path"].get<std::string>(), row.request);
    // The token endpoint's form carries the password: its parameters are the auth tests' business.
    if (row.request.find("oauth2") == std::string::npos) {
      // The rows spell every value as a string, such as "101" rather than 101, so the logged
      // values must be strings too for the objects to compare equal.
      EXPECT_EQ(chosenParams(log[0]["params"], log[0]["path"]), row.params);
    }
  }
}

// Logged in by LoggedInTest::SetUp, with the login's own requests already cleared, for the
// user-level tables.
class EveryCommandTest : public LoggedInTest {};
// No login, for the recovery and auth rows, which must run before any login exists.
class EveryCommandLoggedOutTest : public EmulatorTest {};
// With the emulator's enterprise credentials in the environment.
class EveryEntCommandTest : public EmulatorTest {
 protected:
  void SetUp() override {
    // No user login is made here; the enterprise rows rely on the two variables set below.
    EmulatorTest::SetUp();
    sb_.env["VELORA_CLIENT_ID"] = "emu-client-id";
    sb_.env["VELORA_CLIENT_SECRET"] = "emu-client-secret";
  }
};

// File rows run as the logged-in user in the emulator's library 101.
TEST_F(EveryCommandTest, FileCommandsSendTheirParametersOrFailLocally) { runRows(*emulator_, sb_, fileRows()); }

TEST_F(EveryEntCommandTest, AdministrationCommandsSendTheirParametersOrFailLocally) {
  runRows(*emulator_, sb_, entRows());
}

TEST_F(EveryEntCommandTest, LibraryManagementCommandsSendTheirParametersOrFailLocally) {
  runRows(*emulator_, sb_, entOrgRows());
}

// Library credentials in the environment; --mount-id 101 bound once before the rows.
class EveryEntFileCommandTest : public EveryEntCommandTest {
 protected:
  void SetUp() override {
    EveryEntCommandTest::SetUp();
    // Library credentials for the rows without binding flags; the bind below uses the enterprise
    // credentials set by the base SetUp.
    sb_.env["VELORA_ORG_CLIENT_ID"] = "emu-org-client-1";
    sb_.env["VELORA_ORG_CLIENT_SECRET"] = "emu-org-secret-1";
    // Binds --mount-id 101 once so the cached binding serves the table's download row with
    // --mount-id 101. A fresh bind there would log a second request and fail that row's
    // one-request check.
    auto bound = sb_.run({"ent", "file", "stat", "--mount-id", "101"});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no row runs without the
    // binding.
    ASSERT_EQ(bound.exitCode, 0) << bound.out << bound.err;
  }
};

// Runs after the binding made in SetUp; that run's requests are cleared by the first row like any
// other.
TEST_F(EveryEntFileCommandTest, LibraryFileCommandsSendTheirParametersOrFailLocally) {
  runRows(*emulator_, sb_, entFileRows());
}

// Local rows run logged in, which the auth status row needs for its account request.
TEST_F(EveryCommandTest, LocalCommandsSendNothing) { runRows(*emulator_, sb_, localRows()); }

TEST_F(EveryCommandTest, AccountCommandsSendTheirParametersOrFailLocally) { runRows(*emulator_, sb_, accountRows()); }

TEST_F(EveryCommandTest, FavoriteCommandsSendTheirParametersOrFailLocally) {
  runRows(*emulator_, sb_, favoriteRows());
}

TEST_F(EveryCommandTest, ContactCommandsSendTheirParametersOrFailLocally) { runRows(*emulator_, sb_, contactRows()); }

TEST_F(EveryCommandTest, LibraryCommandsSendTheirParametersOrFailLocally) { runRows(*emulator_, sb_, libraryRows()); }

class EveryDoctorCacheCommandTest : public LoggedInTest {
 protected:
  void SetUp() override {
    LoggedInTest::SetUp();
    // Points the release checks of doctor and upgrade at the refusing port, so they fail without
    // anything being fetched.
    sb_.env["LVC_UPGRADE_URL"] = releaseAPI_.url();
  }
  // Constructed with the fixture, before SetUp reads its url, and destroyed with it, so the port
  // stays refused for every row.
  testsupport::RefusingPort releaseAPI_;
};

TEST_F(EveryDoctorCacheCommandTest, DoctorLooksAtTheServiceAndCacheCommandsSendNothing) {
  runRows(*emulator_, sb_, doctorCacheRows());
}

TEST_F(EveryDoctorCacheCommandTest, UpgradeFailsBeforeChangingAnythingWithoutReleases) {
  runRows(*emulator_, sb_, upgradeRows());
}

// Logged out, as the recovery rows expect a sandbox with no failure snapshots yet.
TEST_F(EveryCommandLoggedOutTest, RecoveryCommandsSendNothing) { runRows(*emulator_, sb_, recoveryRows()); }

TEST_F(EveryCommandLoggedOutTest, AuthCommandsReachTheTokenEndpointOrFailLocally) {
  // Logged out so refresh finds no token before the last row logs in.
  runRows(*emulator_, sb_, loginRows());
}

// Every runnable leaf of the real tree is run by some row above.
TEST(EveryCommand, EveryLeafCommandHasARow) {
  // A per-process path in the temp directory, such as lvc-tree-4242 for pid 4242, so two runs of
  // the test binary at once get separate directories.
  const std::string config = std::filesystem::temp_directory_path() / ("lvc-tree-" + std::to_string(getpid()));
  // Set before newRootCommand and left set for the rest of the process; this test uses no
  // emulator, since only the tree's shape is needed.
  ASSERT_EQ(setenv("LVC_CONFIG_DIR", config.c_str(), 1), 0);
  // Only the command tree is used; no command is run.
  auto root = app::newRootCommand(nullptr);
  // The command each row reaches, found the way the parser finds it.
  std::set<const cli::Command*> covered;
  for (const auto* rows : {&fileRows(), &entRows(), &entOrgRows(), &entFileRows(), &localRows(), &loginRows(),
                           &accountRows(), &favoriteRows(), &contactRows(), &libraryRows(), &doctorCacheRows(),
                           &upgradeRows(), &recoveryRows()}) {
    for (const auto& row : *rows) {
      // Resolves the arguments as the parser would, and the first of the pair is the command
      // reached. A row such as {"account"} reaches a group and so covers no leaf, since walk only
      // records commands without subcommands.
      auto reached = cli::traverse(*root, row.args);
      ASSERT_TRUE(reached.has_value()) << joined(row.args);
      covered.insert(reached->first);
    }
  }
  std::vector<std::string> missing;
  // Recurses through the whole tree; each command without subcommands that no row reached is
  // recorded by its full command path.
  std::function<void(cli::Command&)> walk = [&](cli::Command& cmd) {
    if (!cmd.hasSubCommands() && !covered.contains(&cmd)) missing.push_back(cmd.commandPath());
    for (auto* child : cmd.commands()) walk(*child);
  };
  // Starts from the root's children, so the root itself never needs a row.
  for (auto* top : root->commands()) walk(*top);
  // Removed before the expectation, so the directory goes whether or not commands are missing.
  std::filesystem::remove_all(config);
  // Names every uncovered leaf in one message, joined by spaces.
  EXPECT_TRUE(missing.empty()) << "commands without a row: " << joined(missing);
}

}  // namespace
}  // namespace lvc::e2e
#endif
