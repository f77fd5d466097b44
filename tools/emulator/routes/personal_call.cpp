/*
 * Turns the personal API's raw call parameters into checked values: a library's tree from a mount
 * id, cleaned paths, a node by path or hash, page bounds, id lists, and a case-blind substring
 * test. Each reader returns either its value or a ready error answer, which handlers pass back
 * unchanged. locate chains library_of and node_of, and locate_folder adds the folder check on top.
 * page_of only validates start and size, and page_range then clamps them to a list's length.
 */
#include "emulator/routes/personal_call.hpp"

#include <algorithm>
#include <cctype>

namespace lvc::emulator {

std::expected<Target, Answer> library_of(const Call& call, const std::string& name) {
  const auto mount_id = call.number(name, 0);
  // 0 is both the default and refused, so an absent mount_id and mount_id=0 answer the same.
  if (!mount_id || *mount_id == 0) return std::unexpected(error_answer(code::kBadParam, name + " required"));
  FileTree* tree = call.state.trees.by_mount(*mount_id);
  if (tree == nullptr) return std::unexpected(error_answer(code::kNotFound, "library not found"));
  return Target{tree, *mount_id};
}

std::expected<std::string, Answer> path_of(const Call& call, const std::string& name) {
  auto path = clean_path(call.text(name));
  // Path errors from clean_path are turned into answers through tree_error.
  if (!path) return std::unexpected(tree_error(path.error()));
  return *path;
}

std::expected<NodeRef, Answer> ref_of(const Call& call) {
  auto path = path_of(call);
  if (!path) return std::unexpected(path.error());
  NodeRef ref{*path, call.text("hash")};
  if (ref.path.empty() && ref.hash.empty()) {
    return std::unexpected(error_answer(code::kBadParam, "fullpath or hash required"));
  }
  return ref;
}

std::expected<Node, TreeError> find_ref(const FileTree& tree, const NodeRef& ref) {
  // When both are given, the path wins and the hash is ignored.
  return ref.path.empty() ? tree.find_by_hash(ref.hash) : tree.find(ref.path);
}

std::expected<Node, Answer> node_of(const Call& call, const FileTree& tree) {
  auto ref = ref_of(call);
  if (!ref) return std::unexpected(ref.error());
  auto node = find_ref(tree, *ref);
  if (!node) return std::unexpected(tree_error(node.error()));
  return *node;
}

std::expected<std::vector<std::string>, Answer> paths_of(const Call& call) {
  std::vector<std::string> raw;
  if (!call.text("fullpath").empty()) raw.push_back(call.text("fullpath"));
  const std::string many = call.text("fullpaths");
  // Empty pieces between bars are skipped; fullpath="x" with fullpaths="a||b|" gives "x", "a",
  // "b".
  for (size_t i = 0; i < many.size();) {
    const size_t bar = std::min(many.find('|', i), many.size());
    if (bar > i) raw.push_back(many.substr(i, bar - i));
    i = bar + 1;
  }
  std::vector<std::string> out;
  for (const auto& r : raw) {
    auto path = clean_path(r);
    if (!path) return std::unexpected(tree_error(path.error()));
    out.push_back(*path);
  }
  if (out.empty()) return std::unexpected(error_answer(code::kBadParam, "fullpath or fullpaths required"));
  return out;
}

std::expected<std::pair<int64_t, int64_t>, Answer> page_of(const Call& call, int64_t fallback) {
  const auto start = call.number("start", 0);
  const auto size = call.number("size", fallback);
  // size is not checked here: zero or negative sizes reach page_range, which treats them as "all
  // the rest".
  if (!start || !size || *start < 0) return std::unexpected(error_answer(code::kBadParam, "invalid start or size"));
  return std::pair{*start, *size};
}

std::pair<size_t, size_t> page_range(size_t total, std::pair<int64_t, int64_t> page) {
  // A start past the end gives an empty page; total 5 with start 8 gives [5, 5).
  const size_t first = std::min(static_cast<size_t>(page.first), total);
  const size_t last = page.second <= 0 ? total : std::min(total, first + static_cast<size_t>(page.second));
  return {first, last};
}

Place place_of(const Call& call, int64_t mount_id) {
  const Library* lib = call.state.config.library_by_mount(mount_id);
  const Config& config = call.state.config;
  // For an unknown mount, the config-wide ent_id and an empty name are used.
  return {lib ? config.ent_of(*lib) : config.ent_id, mount_id, lib ? lib->name : std::string()};
}

std::expected<Located, Answer> locate(const Call& call) {
  auto target = library_of(call);
  if (!target) return std::unexpected(target.error());
  auto node = node_of(call, *target->tree);
  if (!node) return std::unexpected(node.error());
  return Located{*target, *node};
}

std::expected<Located, Answer> locate_folder(const Call& call) {
  auto found = locate(call);
  // A failed locate passes through unchanged; only a found non-folder becomes an error.
  if (found && !found->node.dir) {
    return std::unexpected(error_answer(code::kBadParam, "not a folder: " + found->node.fullpath));
  }
  return found;
}

bool contains_nocase(const std::string& text, const std::string& needle) {
  auto same = [](char a, char b) {
    // Each char is cast to unsigned char first, because std::tolower is undefined for negative
    // values other than EOF.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  return std::search(text.begin(), text.end(), needle.begin(), needle.end(), same) != text.end();
}

std::expected<std::vector<int64_t>, Answer> ids_of(const Call& call, const std::string& name) {
  std::vector<int64_t> ids;
  const std::string text = call.text(name);
  size_t at = 0;
  // `<=` lets the item after the last comma be read; "3,,5" gives 3 and 5, while "," gives none
  // and answers "required".
  while (at <= text.size()) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    if (!item.empty()) {
      const auto id = parse_int(item);
      if (!id) return std::unexpected(error_answer(code::kBadParam, "invalid " + name));
      ids.push_back(*id);
    }
    at = comma + 1;
  }
  if (ids.empty()) return std::unexpected(error_answer(code::kBadParam, name + " required"));
  return ids;
}

std::expected<int64_t, Answer> id_of(const Call& call, const std::string& name) {
  const auto id = parse_int(call.text(name));
  if (!id) return std::unexpected(error_answer(code::kBadParam, "invalid " + name));
  return *id;
}

}  // namespace lvc::emulator
