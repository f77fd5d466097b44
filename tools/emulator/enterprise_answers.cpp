// Enterprise administration and library management: well-formed representative answers.
// Only the answers a login or binding flow depends on come from the configuration.
#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

#include "emulator/routes.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// The minimal success body that most write endpoints below share.
constexpr const char* kWriteOk = R"({"result": 1})";

// The one emulated member; member_id 1 and out_id "emu-out-1" are the keys of the by-out-id and
// org member answers below, so the answers agree with each other.
constexpr const char* kMember =
    R"({"member_id": 1, "out_id": "emu-out-1", "account": "emu", "member_name": "Emu User",
        "member_email": "emu@example.invalid", "member_phone": "", "member_title": "Engineer",
        "state": 1, "expire": 0, "role_id": 1})";

// The one group; its out_id is the key of the get_group_by_out_id answer.
constexpr const char* kGroup = R"({"id": 1, "group_id": 1, "name": "Headquarters", "out_id": "emu-group-1", "parent_id": 0})";

// The same member as a library lists it: role ids in place of phone, title and expiry.
constexpr const char* kOrgMember =
    R"({"member_id": 1, "out_id": "emu-out-1", "account": "emu", "member_name": "Emu User",
        "member_email": "emu@example.invalid", "state": 1, "role_id": 1, "role_ids": [1]})";

// Throws on malformed text; every caller passes a fixed literal, so a bad literal would throw the
// first time static_answers builds its table.
json parse(const char* text) { return json::parse(text); }

// Static answers, by path.
const std::vector<std::pair<const char*, json>>& static_answers() {
  // A function-local static, built once on first call and kept for the whole process;
  // add_enterprise_answers turns each entry into a route.
  static const std::vector<std::pair<const char*, json>> answers = {
      {"/m-open/1/ent/del_client_oauth", parse(kWriteOk)},
      {"/m-open/1/ent/get_roles", parse(R"([{"id": 1, "name": "Administrator"}, {"id": 2, "name": "Member"}])")},
      {"/m-open/1/ent/log", parse(R"({"total": 1, "list": [{"type": 1, "admin": "Emu User",
          "content": "signed in", "ip": "127.0.0.1", "dateline": 1700000000}]})")},
      {"/m-open/1/ent/get_members", json{{"list", json::array({parse(kMember)})}, {"count", 1}}},
      {"/m-open/1/ent/get_member", [] {
         // get_member is the member record plus its groups and libraries, built by a lambda that
         // runs at once so the result can sit in the initializer list.
         json m = parse(kMember);
         m["groups"] = parse(R"([{"id": 1, "name": "Headquarters", "group_code": "HQ", "out_id": "emu-group-1"}])");
         // size_total 10737418240 is 10 << 30 bytes, the same as size_org_total in org_info.
         m["orgs"] = parse(R"([{"id": 1, "name": "Team Library", "type": 0, "owner": "Emu User", "owner_id": 1,
             "member_count": 2, "size_total": 10737418240, "size_used": 0, "mount_id": 101, "roles": {"1": "owner"}}])");
         return m;
       }()},
      {"/m-open/1/ent/add_member", parse(R"({"member_id": 3, "state": 1})")},
      {"/m-open/1/ent/set_member", parse(R"({"member_id": 1, "state": 1})")},
      {"/m-open/1/ent/del_member", parse(kWriteOk)},
      {"/m-open/1/ent/del_member_group", parse(kWriteOk)},
      {"/m-open/1/ent/get_groups", json::array({parse(kGroup)})},
      {"/m-open/1/ent/get_group_members", json{{"list", json::array({parse(kMember)})}, {"count", 1}}},
      {"/m-open/1/ent/add_group", parse(R"({"group_id": 10})")},
      {"/m-open/1/ent/set_group", parse(kWriteOk)},
      {"/m-open/1/ent/del_group", parse(kWriteOk)},
      {"/m-open/1/ent/add_group_member", parse(kWriteOk)},
      {"/m-open/1/ent/del_group_member", parse(kWriteOk)},
      {"/m-open/1/ent/add_sync_member", parse(R"({"member_id": 4, "state": 1})")},
      {"/m-open/1/ent/del_sync_member", parse(kWriteOk)},
      {"/m-open/1/ent/add_sync_group", parse(kWriteOk)},
      {"/m-open/1/ent/del_sync_group", parse(kWriteOk)},
      {"/m-open/1/ent/add_sync_group_member", parse(kWriteOk)},
      {"/m-open/1/ent/del_sync_group_member", parse(kWriteOk)},
      {"/m-open/1/ent/del_sync_member_group", parse(kWriteOk)},
      {"/m-open/1/ent/add_sync_admin", parse(kWriteOk)},
      {"/m-open/1/ent/get_member_by_out_id", json{{"emu-out-1", parse(kMember)}}},
      {"/m-open/1/ent/get_group_by_out_id", json{{"emu-group-1", parse(kGroup)}}},
      {"/m-open/1/org/create", parse(R"({"org_id": 3, "mount_id": 103})")},
      {"/m-open/1/org/set", parse(kWriteOk)},
      {"/m-open/1/org/set_by_member", parse(kWriteOk)},
      {"/m-open/1/org/unbind", parse(kWriteOk)},
      {"/m-open/1/org/get_members", json{{"list", json::array({parse(kOrgMember)})}, {"count", 1}}},
      {"/m-open/1/org/get_member", json{{"1", parse(kOrgMember)}}},
      {"/m-open/1/org/set_owner", parse(kWriteOk)},
      {"/m-open/1/org/add_member", parse(kWriteOk)},
      {"/m-open/1/org/set_member_role", parse(kWriteOk)},
      {"/m-open/1/org/del_member", parse(kWriteOk)},
      {"/m-open/1/org/get_groups", parse(R"([{"id": 1, "name": "Headquarters", "role_id": 2}])")},
      {"/m-open/1/org/add_group", parse(kWriteOk)},
      {"/m-open/1/org/del_group", parse(kWriteOk)},
      {"/m-open/1/org/set_group_role", parse(kWriteOk)},
      {"/m-open/1/org/destroy", parse(kWriteOk)},
  };
  return answers;
}

// Only the id, name and mount id come from the library; the quota is 10 << 30 = 10737418240 bytes,
// and usage and counts are fixed.
json org_info(const Library& lib) {
  return json{{"org_id", lib.org_id},      {"org_name", lib.name}, {"org_logo_url", ""},
              {"size_org_total", int64_t{10} << 30}, {"size_org_use", 0},
              {"file_count", 1},           {"dir_count", 1},       {"mount_id", lib.mount_id},
              {"owner_id", 1}};
}

// The library named by org_id or mount_id.
std::expected<const Library*, Answer> library_named(const Call& call) {
  // Each id defaults to 0 when absent; a failed read of either, or both being 0, is answered with
  // kBadParam.
  const auto org_id = call.number("org_id", 0);
  const auto mount_id = call.number("mount_id", 0);
  if (!org_id || !mount_id || (*org_id == 0 && *mount_id == 0)) {
    return std::unexpected(error_answer(code::kBadParam, "org_id or mount_id required"));
  }
  const Config& c = call.state.config;
  // org_id takes priority when both are given; mount_id is looked up only when org_id is 0.
  const Library* lib = *org_id != 0 ? c.library_by_org(*org_id) : c.library_by_mount(*mount_id);
  if (lib == nullptr) return std::unexpected(error_answer(code::kNotFound, "library not found"));
  return lib;
}

// The user client credentials come from the configuration and are the same for every request.
Answer client_oauth(const Call& call) {
  const Config& c = call.state.config;
  return json_answer({{"result", 1}, {"client_id", c.user_client_id}, {"client_secret", c.user_client_secret}});
}

// Returns the named library's own client id and secret; a lookup error answer is passed back
// unchanged.
Answer bind(const Call& call) {
  auto lib = library_named(call);
  if (!lib) return lib.error();
  return json_answer({{"org_client_id", (*lib)->org_client_id}, {"org_client_secret", (*lib)->org_client_secret}});
}

// Without org_id or mount_id (a lookup by member, say) the first library answers.
Answer info(const Call& call) {
  const auto& libs = call.state.config.libraries;
  // A parameter counts as present when its text is not empty; its value is not checked here, so a
  // bad value goes on to library_named and gets that function's error.
  const bool named = !call.text("org_id").empty() || !call.text("mount_id").empty();
  // With no configured libraries, an unnamed request also reaches library_named, where two zero
  // ids give the "org_id or mount_id required" error.
  if (!named && !libs.empty()) return json_answer({{"info", org_info(libs.front())}});
  auto lib = library_named(call);
  if (!lib) return lib.error();
  return json_answer({{"info", org_info(**lib)}});
}

// search and ls both ignore their parameters and list every configured library in configuration
// order.
Answer org_list(const Call& call) {
  json list = json::array();
  for (const auto& lib : call.state.config.libraries) list.push_back(org_info(lib));
  return json_answer({{"list", list}});
}

// A fixed change log with one entry, whatever the request asks.
Answer org_log(const Call&) {
  return json_answer(parse(R"({"total": 1, "list": [{"hash": "0123456789abcdef0123456789abcdef01234567",
      "dir": 0, "act": 1, "filehash": "", "filesize": 8, "fullpath": "readme.txt", "member_id": 1,
      "dateline": 1700000000, "act_name": "upload", "member_name": "Emu User", "display_name": "Emu User",
      "member_account": "emu"}]})"));
}

}  // namespace

// Static routes are registered first and computed ones after; assigning through table[...]
// overwrites, so a computed route replaces a static route with the same path.
void add_enterprise_answers(RouteTable& table) {
  for (const auto& [path, body] : static_answers()) {
    // Each static body becomes an Answer once, here, and the lambda captures it by value and
    // returns a copy on every call.
    table[path] = [answer = json_answer(body)](const Call&) { return answer; };
  }
  table["/m-open/1/ent/get_client_oauth"] = client_oauth;
  table["/m-open/1/org/bind"] = bind;
  table["/m-open/1/org/info"] = info;
  // info_by_member shares the info handler, so without org_id or mount_id it answers with the
  // first configured library.
  table["/m-open/1/org/info_by_member"] = info;
  table["/m-open/1/org/search"] = org_list;
  table["/m-open/1/org/ls"] = org_list;
  table["/m-open/1/org/log"] = org_log;
}

}  // namespace lvc::emulator
