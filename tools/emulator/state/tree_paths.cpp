/*
 * Path helpers for the file tree, whose paths are slash-separated with no leading slash; the empty
 * string is the root. Also builds the tree's error values and reads the wall clock in seconds or
 * milliseconds.
 */
#include "emulator/state/tree_paths.hpp"

#include <chrono>

#include "emulator/answer.hpp"

namespace lvc::emulator {

// "a/b/c" gives "a/b", and "a" gives the root "".
std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool is_inside(const std::string& path, const std::string& folder) {
  // Every path except the root is inside the root.
  if (folder.empty()) return !path.empty();
  // At least one character must follow the slash, so "a/" is not inside "a".
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::string join_path(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

TreeError not_found(const std::string& what) { return {code::kNotFound, "file not found: " + what}; }
TreeError conflict(const std::string& msg) { return {code::kConflict, msg}; }
TreeError bad_param(const std::string& msg) { return {code::kBadParam, msg}; }

int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int64_t now_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace lvc::emulator
