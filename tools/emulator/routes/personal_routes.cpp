// Personal API: the account, and reading and naming files in the in-memory trees.
#include <nlohmann/json.hpp>

#include "emulator/digest.hpp"
#include "emulator/routes/personal_call.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// Default page length for ls when no size is given.
constexpr int64_t kDefaultPageSize = 100;
// Default page length for search results.
constexpr int64_t kDefaultSearchSize = 20;

// Quotas are fixed at 10 GiB (10 << 30 = 10737418240 bytes) with zero usage. Both the owner fields
// and the member fields describe the caller, not a library owner.
json mount_info(const Library& lib, const Config& config, const Member& member) {
  return json{{"ent_id", config.ent_of(lib)}, {"org_id", lib.org_id},
              {"org_name", lib.name},         {"mount_id", lib.mount_id},
              {"org_type", 0},                {"member_count", config.members_of(lib).size()},
              {"owner_member_id", member.member_id}, {"owner_member_name", member.member_name},
              {"org_logo_url", ""},           {"size_total", int64_t{10} << 30},
              {"size_org_total", int64_t{10} << 30}, {"size_org_use", 0},
              {"size_use", 0},                {"storage_point", "emulator"},
              {"storage_ethernet", 0},        {"member_name", member.member_name},
              {"member_id", member.member_id}};
}

Answer mounts(const Call& call) {
  json list = json::array();
  // Every configured library is listed for every caller; membership is not consulted here.
  for (const auto& lib : call.state.config.libraries) list.push_back(mount_info(lib, call.state.config, *call.caller.member));
  return json_answer({{"list", list}});
}

// The user name the member logs in with, or a made-up one for a member without a login account.
std::string account_name(const Config& config, const Member& member) {
  // The first account in map order whose member id matches gives the name. A member with no
  // account, such as id 7, becomes "member7".
  for (const auto& [name, account] : config.accounts) {
    if (account.member.member_id == member.member_id) return name;
  }
  return "member" + std::to_string(member.member_id);
}

Answer account_info(const Call& call) {
  const Member& m = *call.caller.member;
  const std::string account = account_name(call.state.config, m);
  // A name without '@' gets a made-up address under the reserved .invalid domain; a name that
  // already has '@' is used as is.
  const std::string email = account.find('@') == std::string::npos ? account + "@emulator.invalid" : account;
  // The uuid is the first 32 hex digits of SHA-1 over "member:<id>", so the same member id always
  // gets the same uuid.
  return json_answer({{"uuid", sha1_hex("member:" + std::to_string(m.member_id)).substr(0, 32)},
                      {"member_id", m.member_id},
                      {"member_email", email},
                      {"member_name", m.member_name},
                      {"member_phone", ""},
                      {"member_account", account},
                      {"avatar", ""},
                      {"language", "zh-CN"},
                      {"validate", 1},
                      {"settings", json::object()},
                      {"favorite_names", json::object()},
                      {"favorites", json::array()},
                      {"lorvu_count", 0},
                      {"oauths", json::array()},
                      {"site_url", call.state.base_url},
                      {"property", {{"edit_password", 1}}},
                      {"source", ""}});
}

// next_start is set only while entries remain past this page. With total 250, start 100 and 100
// entries, next_start is 200. With start 200 and 50 entries, 250 is not below 250, so it is
// omitted.
Answer file_list(const Page& page, int64_t start, int64_t mount_id) {
  json list = json::array();
  for (const auto& node : page.entries) list.push_back(personal_entry(node, mount_id));
  json out{{"count", page.total}, {"list", list}};
  const int64_t next = start + static_cast<int64_t>(page.entries.size());
  if (next < page.total) out["next_start"] = next;
  return json_answer(out);
}

Answer list_files(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  auto folder = path_of(call);
  if (!folder) return folder.error();
  auto page = page_of(call, kDefaultPageSize);
  if (!page) return page.error();
  // dir=1 is passed as a flag that list interprets; any other value, or none, passes false.
  auto listed = target->tree->list(*folder, page->first, page->second, call.text("dir") == "1");
  if (!listed) return tree_error(listed.error());
  return file_list(*listed, page->first, target->mount_id);
}

Answer search(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  // The keyword must be non-empty. search has no error result, so after the checks this call
  // always answers a list.
  if (call.text("keyword").empty()) return error_answer(code::kBadParam, "keyword required");
  auto page = page_of(call, kDefaultSearchSize);
  if (!page) return page.error();
  return file_list(target->tree->search(call.text("keyword"), page->first, page->second), page->first,
                   target->mount_id);
}

Answer file_info(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  auto node = node_of(call, *target->tree);
  if (!node) return node.error();
  return json_answer(personal_info(*node, target->mount_id));
}

// Absence is an answer here, not an error.
Answer exist(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  // A bad reference is still an error. After that, any failure of find_ref answers exist 0, not
  // only a missing node.
  auto ref = ref_of(call);
  if (!ref) return ref.error();
  auto node = find_ref(*target->tree, *ref);
  if (!node) return json_answer({{"exist", 0}});
  return json_answer({{"exist", 1}, {"hash", node->hash}, {"fullpath", node->fullpath}, {"dir", node->dir ? 1 : 0}});
}

Answer attribute(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  auto path = path_of(call);
  if (!path) return path.error();
  // totals yields file and folder counts and a byte sum for the path; a tree error becomes the
  // answer.
  auto totals = target->tree->totals(*path);
  if (!totals) return tree_error(totals.error());
  return json_answer({{"file_count", totals->files}, {"folder_count", totals->folders}, {"file_size", totals->bytes}});
}

Answer create_folder(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  auto path = path_of(call);
  if (!path) return path.error();
  auto node = target->tree->create_folder(*path, *call.caller.member);
  if (!node) return tree_error(node.error());
  return json_answer({{"fullpath", node->fullpath}, {"hash", node->hash}});
}

Answer rename(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  auto path = path_of(call);
  if (!path) return path.error();
  // newname is passed even when empty; rename itself decides whether it is acceptable.
  auto node = target->tree->rename(*path, call.text("newname"), *call.caller.member);
  if (!node) return tree_error(node.error());
  return json_answer({{"hash", node->hash}, {"fullpath", node->fullpath}});
}

}  // namespace

// Registers the read and naming handlers under their exact service paths.
void add_personal_routes(RouteTable& table) {
  table["/m-api/1/account/mount"] = mounts;
  table["/m-api/1/account/info"] = account_info;
  table["/m-api/1/file/ls"] = list_files;
  table["/m-api/2/file/search"] = search;
  table["/m-api/2/file/info"] = file_info;
  table["/m-api/2/file/exist"] = exist;
  table["/m-api/2/file/attribute"] = attribute;
  table["/m-api/2/file/create_folder"] = create_folder;
  table["/m-api/1/file/rename"] = rename;
}

}  // namespace lvc::emulator
