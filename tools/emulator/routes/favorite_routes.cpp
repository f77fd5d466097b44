// Personal API: favourites folders. An entry names a file by library and path; the list shows the file
// as it is now and leaves out entries whose file is gone.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "emulator/routes/personal_call.hpp"

namespace lvc::emulator {

namespace {

using nlohmann::json;

// Page size that page_of uses when the call gives none.
constexpr int64_t kDefaultPageSize = 50;

// A favourites folder id together with the entry to add to it or remove from it.
struct FavoriteRef {
  int64_t fav_id = 0;
  FavoriteEntry entry;
};

// fav_id, and a path that exists in the library named by mount_id.
std::expected<FavoriteRef, Answer> favorite_of(const Call& call) {
  // Both fav_id and the node must resolve; the first failure's Answer is passed back unchanged.
  const auto fav_id = id_of(call, "fav_id");
  if (!fav_id) return std::unexpected(fav_id.error());
  auto node = locate(call);
  if (!node) return std::unexpected(node.error());
  // The stored entry keeps the path as locate reports it, not the raw parameter text.
  return FavoriteRef{*fav_id, {node->target.mount_id, node->node.fullpath}};
}

// Entries match on mount and path alone, which is what duplicate and removal checks rely on.
bool same(const FavoriteEntry& a, const FavoriteEntry& b) { return a.mount_id == b.mount_id && a.fullpath == b.fullpath; }

Answer add_file(const Call& call) {
  auto ref = favorite_of(call);
  if (!ref) return ref.error();
  // locate ran before taking personal.mu; the lock covers only the favourites map.
  std::lock_guard lock(call.state.personal.mu);
  // operator[] creates an empty list for an unknown fav_id, so adding to a new id makes that
  // folder on the spot.
  auto& entries = call.state.personal.favorites[ref->fav_id];
  // Adding an entry that is already present changes nothing and still answers success.
  if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return same(e, ref->entry); })) {
    entries.push_back(ref->entry);
  }
  return json_answer(json::object());
}

Answer del_file(const Call& call) {
  auto ref = favorite_of(call);
  if (!ref) return ref.error();
  std::lock_guard lock(call.state.personal.mu);
  auto& entries = call.state.personal.favorites[ref->fav_id];
  // erase_if returns the number removed; 0 means the entry was not there. operator[] above still
  // leaves an empty list for an unknown fav_id.
  if (std::erase_if(entries, [&](const auto& e) { return same(e, ref->entry); }) == 0) {
    return error_answer(code::kNotFound, "not a favourite");
  }
  return json_answer(json::object());
}

Answer get_files(const Call& call) {
  const auto fav_id = id_of(call, "fav_id");
  if (!fav_id) return fav_id.error();
  const auto page = page_of(call, kDefaultPageSize);
  if (!page) return page.error();
  std::vector<FavoriteEntry> entries;
  {
    std::lock_guard lock(call.state.personal.mu);
    // Copied under the lock so that the tree lookups below run without holding personal.mu.
    entries = call.state.personal.favorites[*fav_id];
  }
  json files = json::array();
  for (const auto& e : entries) {
    const FileTree* tree = call.state.trees.by_mount(e.mount_id);
    // Entries whose library or file is gone are skipped here but stay in the store.
    if (tree == nullptr) continue;
    if (auto node = tree->find(e.fullpath)) files.push_back(personal_entry(*node, e.mount_id));
  }
  // Paging comes after the filtering, so three stored entries with one file deleted give count 2.
  const auto [first, last] = page_range(files.size(), *page);
  // first and last are indices into files; they are cast to ptrdiff_t for iterator arithmetic.
  json list(files.begin() + static_cast<std::ptrdiff_t>(first), files.begin() + static_cast<std::ptrdiff_t>(last));
  return json_answer({{"count", files.size()}, {"list", list}});
}

}  // namespace

void add_favorite_routes(RouteTable& table) {
  table["/m-api/1/favorites/add_file"] = add_file;
  table["/m-api/1/favorites/del_file"] = del_file;
  table["/m-api/1/favorites/get_files"] = get_files;
}

}  // namespace lvc::emulator
