/*
 * Helpers the library file routes use to read a call against the library whose credentials signed
 * it. They locate that library's tree by its mount id, pick the acting operator, and fetch the
 * node a call names, checked as file or folder. They also split path and tag lists out of
 * parameters.
 */
#include "emulator/routes/org_call.hpp"

#include <algorithm>

namespace lvc::emulator {

Target org_target(const Call& call) {
  // The call must carry a calling library; its mount id selects the tree.
  const int64_t mount_id = call.caller.library->mount_id;
  return {call.state.trees.by_mount(mount_id), mount_id};
}

Member operator_of(const Call& call) {
  const std::string name = call.text("op_name");
  // Without op_name the integration itself acts. A missing or non-numeric op_id becomes 0.
  if (name.empty()) return kOpenApi;
  return {parse_int(call.text("op_id")).value_or(0), name};
}

std::expected<Node, Answer> org_node(const Call& call) { return node_of(call, *org_target(call).tree); }

std::expected<Node, Answer> org_file(const Call& call) {
  auto node = org_node(call);
  if (node && node->dir) return std::unexpected(error_answer(code::kBadParam, "not a file: " + node->fullpath));
  return node;
}

std::expected<Node, Answer> org_folder(const Call& call) {
  auto node = org_node(call);
  if (node && !node->dir) return std::unexpected(error_answer(code::kBadParam, "not a folder: " + node->fullpath));
  return node;
}

std::expected<std::string, Answer> required_path(const Call& call, const std::string& name) {
  auto path = path_of(call, name);
  if (path && path->empty()) return std::unexpected(error_answer(code::kBadParam, name + " required"));
  return path;
}

std::expected<std::vector<std::string>, Answer> path_list(const Call& call, const std::string& name) {
  const std::string raw = call.text(name);
  std::vector<std::string> out;
  // Running to i == raw.size() reads the piece after the last bar. Empty pieces are skipped, so
  // "/a||/b|" gives two paths.
  for (size_t i = 0; i <= raw.size();) {
    const size_t bar = std::min(raw.find('|', i), raw.size());
    if (bar > i) {
      auto path = clean_path(raw.substr(i, bar - i));
      if (!path) return std::unexpected(tree_error(path.error()));
      out.push_back(*path);
    }
    i = bar + 1;
  }
  if (out.empty()) return std::unexpected(error_answer(code::kBadParam, name + " required"));
  return out;
}

std::set<std::string> tag_set(const std::string& text) {
  std::set<std::string> out;
  for (size_t i = 0; i <= text.size();) {
    const size_t semi = std::min(text.find(';', i), text.size());
    if (semi > i) out.insert(text.substr(i, semi - i));
    i = semi + 1;
  }
  return out;
}

// With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole string is returned.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace lvc::emulator
