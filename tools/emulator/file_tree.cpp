/*
 * Keeps each library's files and folders in an ordered map from cleaned path to Node, with one
 * mutex per tree. Each public operation takes the lock and then works on the map; mkdir_locked is
 * the recursive helper that expects the lock to be held already, so create_folder locks once and
 * hands over to it. Node hashes come from the mount id and a per-tree serial. Trees builds one
 * seeded FileTree for each configured library and hands them out by mount id.
 */
#include "emulator/file_tree.hpp"

#include "emulator/answer.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

namespace lvc::emulator {

namespace {

int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string sha1_hex(const std::string& text) {
  std::array<unsigned char, SHA_DIGEST_LENGTH> d{};
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d.data());
  std::string out;
  char buf[3];
  for (unsigned char b : d) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

// "a" has parent "", the root, and "a/b/c" has parent "a/b".
std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Needs a '/' just after the folder prefix, so "ab/x" is not inside "a"; the size check leaves out
// the folder itself.
bool is_inside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

TreeError not_found(const std::string& path) { return {code::kNotFound, "file not found: " + path}; }

// Folders before files, then by name, as the service lists them.
bool listing_order(const Node& a, const Node& b) {
  // Returning a.dir when the kinds differ puts folders first, which keeps the order strictly weak
  // for std::sort.
  if (a.dir != b.dir) return a.dir;
  return a.filename() < b.filename();
}

}  // namespace

// For a root-level path rfind returns npos, and npos + 1 wraps to 0, so the whole path is the
// name.
std::string Node::filename() const { return fullpath.substr(fullpath.rfind('/') + 1); }

// Splits on every '/' and drops empty segments: "/a//b/" gives "", "a", "", "b", "" and joins to
// "a/b"; an empty input makes one pass and yields the root "".
std::expected<std::string, TreeError> clean_path(const std::string& raw) {
  std::string out;
  size_t i = 0;
  while (i <= raw.size()) {
    size_t j = raw.find('/', i);
    if (j == std::string::npos) j = raw.size();
    const std::string part = raw.substr(i, j - i);
    if (part == "." || part == "..") return std::unexpected(TreeError{code::kBadParam, "invalid path: " + raw});
    if (!part.empty()) out += (out.empty() ? "" : "/") + part;
    i = j + 1;
  }
  return out;
}

FileTree::FileTree(int64_t mount_id) : mount_id_(mount_id) {}

Node FileTree::make_node(const std::string& path, bool dir, const Member& by) {
  Node n;
  n.fullpath = path;
  n.hash = sha1_hex(std::to_string(mount_id_) + ":" + std::to_string(next_serial_++));
  n.dir = dir;
  n.creator = n.last_editor = by;
  n.create_dateline = n.last_dateline = now_seconds();
  return n;
}

std::expected<Page, TreeError> FileTree::list(const std::string& folder, int64_t start, int64_t size,
                                              bool folders_only) const {
  std::lock_guard lock(mu_);
  if (!folder.empty()) {
    auto it = nodes_.find(folder);
    // The root needs no node; any other folder must exist as a dir node.
    if (it == nodes_.end() || !it->second.dir) return std::unexpected(not_found(folder));
  }
  std::vector<Node> children;
  for (const auto& [path, node] : nodes_) {
    // Scans the whole map and compares parents, so only direct children are listed.
    if (parent_of(path) == folder && (!folders_only || node.dir)) children.push_back(node);
  }
  std::sort(children.begin(), children.end(), listing_order);
  Page page{static_cast<int64_t>(children.size()), {}};
  // start is clamped to 0..total, and size <= 0 means everything after it; with total 5, start 3
  // and size 10, the page holds entries 3 and 4.
  const auto first = std::clamp<int64_t>(start, 0, page.total);
  const auto last = size <= 0 ? page.total : std::min(page.total, first + size);
  page.entries.assign(children.begin() + first, children.begin() + last);
  return page;
}

std::expected<Node, TreeError> FileTree::find(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return std::unexpected(not_found(path));
  return it->second;
}

std::expected<Node, TreeError> FileTree::find_by_hash(const std::string& hash) const {
  std::lock_guard lock(mu_);
  for (const auto& [path, node] : nodes_) {
    if (node.hash == hash) return node;
  }
  return std::unexpected(TreeError{code::kNotFound, "file not found: " + hash});
}

std::expected<Node, TreeError> FileTree::mkdir_locked(const std::string& path, const Member& by) {
  if (path.empty()) return std::unexpected(TreeError{code::kBadParam, "fullpath required"});
  auto it = nodes_.find(path);
  if (it != nodes_.end()) {
    // An existing folder is returned unchanged, which also ends the recursion at the first
    // existing ancestor.
    if (it->second.dir) return it->second;
    return std::unexpected(TreeError{code::kConflict, "a file already exists: " + path});
  }
  // Parents are made before the node, top down; a file anywhere on the way fails the call with
  // kConflict.
  if (const auto parent = parent_of(path); !parent.empty()) {
    auto made = mkdir_locked(parent, by);
    if (!made) return made;
  }
  return nodes_.emplace(path, make_node(path, true, by)).first->second;
}

std::expected<Node, TreeError> FileTree::create_folder(const std::string& path, const Member& by) {
  std::lock_guard lock(mu_);
  return mkdir_locked(path, by);
}

std::expected<Node, TreeError> FileTree::rename(const std::string& path, const std::string& newname,
                                                const Member& by) {
  // The new name must be a single segment, so the node stays in its parent folder.
  if (newname.empty() || newname.find('/') != std::string::npos || newname == "." || newname == "..") {
    return std::unexpected(TreeError{code::kBadParam, "invalid newname: " + newname});
  }
  std::lock_guard lock(mu_);
  auto it = nodes_.find(path);
  if (path.empty() || it == nodes_.end()) return std::unexpected(not_found(path));
  const std::string parent = parent_of(path);
  const std::string target = parent.empty() ? newname : parent + "/" + newname;
  // Renaming to the same name changes nothing, not even the editor or the time.
  if (target == path) return it->second;
  if (nodes_.contains(target)) return std::unexpected(TreeError{code::kConflict, "target already exists: " + target});
  std::vector<std::string> moved;  // the node itself and, for a folder, everything below it
  // The keys are collected first because extracting while iterating the map would break the loop.
  for (const auto& [p, node] : nodes_) {
    if (p == path || is_inside(p, path)) moved.push_back(p);
  }
  for (const auto& old : moved) {
    auto handle = nodes_.extract(old);
    // Only the leading part changes: renaming "a" to "z" turns "a/b/c" into "z/b/c", and every
    // node keeps its hash.
    handle.key() = target + old.substr(path.size());
    handle.mapped().fullpath = handle.key();
    nodes_.insert(std::move(handle));
  }
  // Only the renamed node gets the new editor and time; the nodes below it keep theirs.
  Node& renamed = nodes_.at(target);
  renamed.last_editor = by;
  renamed.last_dateline = now_seconds();
  return renamed;
}

std::expected<Node, TreeError> FileTree::put_file(const std::string& path, const std::string& filehash,
                                                  int64_t filesize, const Member& by) {
  std::lock_guard lock(mu_);
  const std::string parent = parent_of(path);
  if (path.empty()) return std::unexpected(TreeError{code::kBadParam, "fullpath required"});
  // Unlike create_folder, put_file does not make missing parents; the parent must already exist as
  // a folder.
  if (!parent.empty() && (!nodes_.contains(parent) || !nodes_.at(parent).dir)) return std::unexpected(not_found(parent));
  auto it = nodes_.find(path);
  if (it != nodes_.end() && it->second.dir) return std::unexpected(TreeError{code::kConflict, "a folder already exists: " + path});
  // Replacing a file keeps its hash, creator and create_dateline; only the content and last-edit
  // fields change.
  Node node = it == nodes_.end() ? make_node(path, false, by) : it->second;
  node.filehash = filehash;
  node.filesize = filesize;
  node.last_editor = by;
  node.last_dateline = now_seconds();
  return nodes_.insert_or_assign(path, node).first->second;
}

Trees::Trees(const Config& config) {
  const Member seeder{0, "emulator"};
  for (const auto& lib : config.libraries) {
    // try_emplace builds the tree in place from the mount id. A second library with the same
    // mount_id gets the first tree again, and its seeding finds the existing folder and replaces
    // the 8-byte readme.
    FileTree& tree = trees_.try_emplace(lib.mount_id, lib.mount_id).first->second;
    (void)tree.create_folder("Documents", seeder);
    (void)tree.put_file("readme.txt", sha1_hex("welcome\n"), 8, seeder);
  }
}

// Null for a mount id with no configured library; std::map nodes never move, so the pointer stays
// valid as long as this Trees exists.
FileTree* Trees::by_mount(int64_t mount_id) {
  auto it = trees_.find(mount_id);
  return it == trees_.end() ? nullptr : &it->second;
}

}  // namespace lvc::emulator
