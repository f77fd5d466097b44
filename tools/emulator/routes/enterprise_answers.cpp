// Enterprise answers that keep no state: authorisation, roles, binding from the configuration and the
// library log. The directory and the libraries themselves are in directory_routes.cpp and
// org_admin_routes.cpp.
#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

#include "emulator/routes.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// Success body shared by three of the static write answers below; get_roles has its own list.
constexpr const char* kWriteOk = R"({"result": 1})";

// json::parse throws on malformed text by default, so a broken literal here would surface the
// first time static_answers runs.
json parse(const char* text) { return json::parse(text); }

// Static answers, by path.
const std::vector<std::pair<const char*, json>>& static_answers() {
  // Function-local static: the table is built once, on the first call, and every later call
  // returns the same vector.
  static const std::vector<std::pair<const char*, json>> answers = {
      {"/m-open/1/ent/del_client_oauth", parse(kWriteOk)},
      {"/m-open/1/ent/get_roles", parse(R"([{"id": 1, "name": "Administrator"}, {"id": 2, "name": "Member"}])")},
      {"/m-open/1/org/set_by_member", parse(kWriteOk)},
      {"/m-open/1/org/unbind", parse(kWriteOk)},
  };
  return answers;
}

// The library named by org_id or mount_id.
std::expected<const Library*, Answer> library_named(const Call& call) {
  const auto org_id = call.number("org_id", 0);
  const auto mount_id = call.number("mount_id", 0);
  // An absent id reads as 0, but an empty result from call.number for either id, or both ids being
  // 0, is refused as kBadParam.
  if (!org_id || !mount_id || (*org_id == 0 && *mount_id == 0)) {
    return std::unexpected(error_answer(code::kBadParam, "org_id or mount_id required"));
  }
  const Config& c = call.state.config;
  // org_id wins when both are given: org_id=5 with mount_id=101 looks up org 5 only and ignores
  // the mount.
  const Library* lib = *org_id != 0 ? c.library_by_org(*org_id) : c.library_by_mount(*mount_id);
  if (lib == nullptr) return std::unexpected(error_answer(code::kNotFound, "library not found"));
  return lib;
}

Answer client_oauth(const Call& call) {
  const Config& c = call.state.config;
  // Answers the configured user client credentials whatever parameters the call carries.
  return json_answer({{"result", 1}, {"client_id", c.user_client_id}, {"client_secret", c.user_client_secret}});
}

Answer bind(const Call& call) {
  auto lib = library_named(call);
  // The error Answer built by library_named goes straight back as the response.
  if (!lib) return lib.error();
  return json_answer({{"org_client_id", (*lib)->org_client_id}, {"org_client_secret", (*lib)->org_client_secret}});
}

// A fixed one-entry log that ignores the call's parameters.
Answer org_log(const Call&) {
  return json_answer(parse(R"({"total": 1, "list": [{"hash": "0123456789abcdef0123456789abcdef01234567",
      "dir": 0, "act": 1, "filehash": "", "filesize": 8, "fullpath": "readme.txt", "member_id": 1,
      "dateline": 1700000000, "act_name": "upload", "member_name": "Emu User", "display_name": "Emu User",
      "member_account": "emu"}]})"));
}

}  // namespace

void add_enterprise_answers(RouteTable& table) {
  for (const auto& [path, body] : static_answers()) {
    // Each Answer is built once here and captured by value, so every call returns a copy of the
    // same answer.
    table[path] = [answer = json_answer(body)](const Call&) { return answer; };
  }
  table["/m-open/1/ent/get_client_oauth"] = client_oauth;
  table["/m-open/1/org/bind"] = bind;
  table["/m-open/1/org/log"] = org_log;
}

}  // namespace lvc::emulator
