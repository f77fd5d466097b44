// Personal API operations served from the in-memory trees.
#include <nlohmann/json.hpp>

#include "emulator/file_records.hpp"
#include "emulator/routes.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// Used as the page size when the request has no size parameter.
constexpr int64_t kDefaultPageSize = 100;

// Pairs the tree resolved from mount_id with that id, so handlers can tag each returned entry with
// the mount it came from.
struct Target {
  FileTree* tree = nullptr;
  int64_t mount_id = 0;
};

// A missing mount_id falls back to 0, so missing and explicit 0 both give kBadParam; a non-numeric
// value also gives kBadParam; a well-formed id with no tree gives kNotFound.
std::expected<Target, Answer> library_of(const Call& call) {
  const auto mount_id = call.number("mount_id", 0);
  if (!mount_id || *mount_id == 0) return std::unexpected(error_answer(code::kBadParam, "mount_id required"));
  FileTree* tree = call.state.trees.by_mount(*mount_id);
  if (tree == nullptr) return std::unexpected(error_answer(code::kNotFound, "library not found"));
  return Target{tree, *mount_id};
}

// The fullpath parameter is passed through clean_path, and a rejection becomes the matching tree
// error answer; file_info treats an empty result as "no path given".
std::expected<std::string, Answer> path_of(const Call& call) {
  auto path = clean_path(call.text("fullpath"));
  if (!path) return std::unexpected(tree_error(path.error()));
  return *path;
}

// Every library gets the same fixed quota and usage figures: 10 << 30 is 10737418240 for both
// totals and 0 for use. member_count is the number of configured tokens, and the owner and member
// fields both name the caller.
json mount_info(const Library& lib, const Config& config, const Member& member) {
  return json{{"ent_id", config.ent_id},      {"org_id", lib.org_id},
              {"org_name", lib.name},         {"mount_id", lib.mount_id},
              {"org_type", 0},                {"member_count", config.tokens.size()},
              {"owner_member_id", member.member_id}, {"owner_member_name", member.member_name},
              {"org_logo_url", ""},           {"size_total", int64_t{10} << 30},
              {"size_org_total", int64_t{10} << 30}, {"size_org_use", 0},
              {"size_use", 0},                {"storage_point", "emulator"},
              {"storage_ethernet", 0},        {"member_name", member.member_name},
              {"member_id", member.member_id}};
}

Answer mounts(const Call& call) {
  json list = json::array();
  // Lists every configured library, whatever mount_id the request carries.
  for (const auto& lib : call.state.config.libraries) list.push_back(mount_info(lib, call.state.config, *call.caller.member));
  return json_answer({{"list", list}});
}

Answer list_files(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  auto folder = path_of(call);
  if (!folder) return folder.error();
  const auto start = call.number("start", 0);
  const auto size = call.number("size", kDefaultPageSize);
  // A negative start is rejected, but start 0 with the default size 100 is the usual first page.
  if (!start || !size || *start < 0) return error_answer(code::kBadParam, "invalid start or size");
  // dir=1 passes true as the tree's fourth list argument; any other value, absent included, passes
  // false.
  auto page = target->tree->list(*folder, *start, *size, call.text("dir") == "1");
  if (!page) return tree_error(page.error());
  json list = json::array();
  for (const auto& node : page->entries) list.push_back(personal_entry(node, target->mount_id));
  json out{{"count", page->total}, {"list", list}};
  // next_start is sent only while entries remain. For example, with 250 entries and start 200 and
  // 50 returned, next is 250, which is not below 250, so it is omitted; with start 0 and 100
  // returned it is 100.
  const int64_t next = *start + static_cast<int64_t>(page->entries.size());
  if (next < page->total) out["next_start"] = next;
  return json_answer(out);
}

Answer file_info(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  auto path = path_of(call);
  if (!path) return path.error();
  const std::string hash = call.text("hash");
  if (path->empty() && hash.empty()) return error_answer(code::kBadParam, "fullpath or hash required");
  // A non-empty path wins over hash when both are given.
  auto node = path->empty() ? target->tree->find_by_hash(hash) : target->tree->find(*path);
  if (!node) return tree_error(node.error());
  return json_answer(personal_info(*node, target->mount_id));
}

Answer create_folder(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  auto path = path_of(call);
  if (!path) return path.error();
  // The caller's member is handed to the tree along with the path.
  auto node = target->tree->create_folder(*path, *call.caller.member);
  if (!node) return tree_error(node.error());
  return json_answer({{"fullpath", node->fullpath}, {"hash", node->hash}});
}

Answer rename(const Call& call) {
  auto target = library_of(call);
  if (!target) return target.error();
  auto path = path_of(call);
  if (!path) return path.error();
  // newname is passed unchecked; the tree decides whether it is valid.
  auto node = target->tree->rename(*path, call.text("newname"), *call.caller.member);
  if (!node) return tree_error(node.error());
  return json_answer({{"hash", node->hash}, {"fullpath", node->fullpath}});
}

}  // namespace

// operator[] assignment replaces any handler already stored under the same path.
void add_personal_routes(RouteTable& table) {
  table["/m-api/1/account/mount"] = mounts;
  table["/m-api/1/file/ls"] = list_files;
  table["/m-api/2/file/info"] = file_info;
  table["/m-api/2/file/create_folder"] = create_folder;
  table["/m-api/1/file/rename"] = rename;
}

}  // namespace lvc::emulator
