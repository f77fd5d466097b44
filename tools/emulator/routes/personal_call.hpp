#pragma once
// Parameter readers shared by the personal API's route files.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "emulator/state/file_records.hpp"
#include "emulator/routes.hpp"

namespace lvc::emulator {

struct Target {
  FileTree* tree = nullptr;
  int64_t mount_id = 0;
};

// The library named by `mount_id` (or another parameter holding a mount id).
std::expected<Target, Answer> library_of(const Call& call, const std::string& name = "mount_id");
// A cleaned path parameter; absent gives the root.
std::expected<std::string, Answer> path_of(const Call& call, const std::string& name = "fullpath");
// A node named by `fullpath`, else by `hash`.
struct NodeRef {
  std::string path;
  std::string hash;
};
// One of `fullpath` and `hash` is required.
std::expected<NodeRef, Answer> ref_of(const Call& call);
std::expected<Node, TreeError> find_ref(const FileTree& tree, const NodeRef& ref);
// The node the call names; absence is an error answer.
std::expected<Node, Answer> node_of(const Call& call, const FileTree& tree);
// `fullpath` and the "|"-separated `fullpaths`, cleaned; at least one path is required.
std::expected<std::vector<std::string>, Answer> paths_of(const Call& call);
// Start and size of a page; size defaults to `fallback`.
std::expected<std::pair<int64_t, int64_t>, Answer> page_of(const Call& call, int64_t fallback);
// The index range [first, last) of a page over `total` entries; a size of 0 or less takes all the rest.
std::pair<size_t, size_t> page_range(size_t total, std::pair<int64_t, int64_t> page);
Place place_of(const Call& call, int64_t mount_id);

// The library and the node the call names; absence is an error answer.
struct Located {
  Target target;
  Node node;
};
std::expected<Located, Answer> locate(const Call& call);
// As locate, and the node must be a folder.
std::expected<Located, Answer> locate_folder(const Call& call);

// A required comma list of whole numbers, such as `_member_ids`; empty items are skipped.
std::expected<std::vector<int64_t>, Answer> ids_of(const Call& call, const std::string& name);
// A required whole-number parameter.
std::expected<int64_t, Answer> id_of(const Call& call, const std::string& name);

// Whether `text` holds `needle`, ignoring ASCII case.
bool contains_nocase(const std::string& text, const std::string& needle);

}  // namespace lvc::emulator
