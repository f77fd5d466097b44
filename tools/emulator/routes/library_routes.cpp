// Library file API operations served from the calling library's tree.
#include <nlohmann/json.hpp>

#include "emulator/state/file_records.hpp"
#include "emulator/routes.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

constexpr int64_t kDefaultPageSize = 100;

// Precondition: the calling library's mount has a tree in state.trees, because the pointer is
// dereferenced without a check.
FileTree& tree_of(const Call& call) { return *call.state.trees.by_mount(call.caller.library->mount_id); }

Answer list_files(const Call& call) {
  // A path that clean_path refuses is answered through tree_error, the same way as tree failures.
  auto folder = clean_path(call.text("fullpath"));
  if (!folder) return tree_error(folder.error());
  const auto start = call.number("start", 0);
  const auto size = call.number("size", kDefaultPageSize);
  // A negative start is refused here; size is passed on to list unchecked.
  if (!start || !size || *start < 0) return error_answer(code::kBadParam, "invalid start or size");
  auto page = tree_of(call).list(*folder, *start, *size, false);
  if (!page) return tree_error(page.error());
  json list = json::array();
  for (const auto& node : page->entries) list.push_back(library_entry(node));
  // count is the folder's full total, while list holds only this page.
  return json_answer({{"count", page->total}, {"list", list}});
}

Answer file_info(const Call& call) {
  auto path = clean_path(call.text("fullpath"));
  if (!path) return tree_error(path.error());
  const std::string hash = call.text("hash");
  if (path->empty() && hash.empty()) return error_answer(code::kBadParam, "fullpath or hash required");
  // fullpath wins when both are given. An empty path falls to the hash, so a call with neither is
  // refused above.
  auto node = path->empty() ? tree_of(call).find_by_hash(hash) : tree_of(call).find(*path);
  if (!node) return tree_error(node.error());
  return json_answer(library_info(*node));
}

Answer create_folder(const Call& call) {
  auto path = clean_path(call.text("fullpath"));
  if (!path) return tree_error(path.error());
  auto node = tree_of(call).create_folder(*path, kOpenApi);
  if (!node) return tree_error(node.error());
  return json_answer({{"hash", node->hash}, {"fullpath", node->fullpath}});
}

}  // namespace

void add_library_routes(RouteTable& table) {
  table["/m-open/1/file/ls"] = list_files;
  table["/m-open/1/file/info"] = file_info;
  table["/m-open/1/file/create_folder"] = create_folder;
}

}  // namespace lvc::emulator
