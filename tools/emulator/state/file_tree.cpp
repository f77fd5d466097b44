/*
 * Holds one library's nodes in a map keyed by cleaned path, so a folder's key sorts before every
 * key under it; subtree_locked, rename and remove rely on that order. Public operations take the
 * tree's mutex and then call the *_locked helpers, which expect the lock held and may call each
 * other, as mkdir_locked does when it recurses for parents. Listing and search copy the matching
 * nodes out, then sort and page them with page_of. Trees builds one FileTree per configured mount
 * and seeds each one.
 */
#include "emulator/state/file_tree.hpp"

#include <algorithm>
#include <cctype>

#include "emulator/digest.hpp"
#include "emulator/state/tree_paths.hpp"

namespace lvc::emulator {

namespace {

// Folders before files, then by name, as the service lists them.
bool listing_order(const Node& a, const Node& b) {
  // When exactly one of the two is a folder, the folder sorts first. Otherwise names compare
  // bytewise, so "B" comes before "a".
  if (a.dir != b.dir) return a.dir;
  return a.filename() < b.filename();
}

// Start is clamped into [0,total], and a size of 0 or less means to the end. With 5 entries, start
// 3 and size 10 give entries 3 and 4, while start 9 gives an empty page whose total is still 5.
Page page_of(std::vector<Node> all, int64_t start, int64_t size) {
  std::sort(all.begin(), all.end(), listing_order);
  Page page{static_cast<int64_t>(all.size()), {}};
  const auto first = std::clamp<int64_t>(start, 0, page.total);
  const auto last = size <= 0 ? page.total : std::min(page.total, first + size);
  page.entries.assign(all.begin() + first, all.begin() + last);
  return page;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// For a root-level path rfind gives npos, and npos+1 wraps to 0, so the whole path is the name.
std::string Node::filename() const { return fullpath.substr(fullpath.rfind('/') + 1); }

std::expected<std::string, TreeError> clean_path(const std::string& raw) {
  std::string out;
  size_t i = 0;
  // Looping while i <= size still reads the last segment when raw has no trailing '/'. Empty
  // segments are dropped, so "" and "/" both give the root "".
  while (i <= raw.size()) {
    size_t j = raw.find('/', i);
    if (j == std::string::npos) j = raw.size();
    const std::string part = raw.substr(i, j - i);
    if (part == "." || part == "..") return std::unexpected(bad_param("invalid path: " + raw));
    if (!part.empty()) out += (out.empty() ? "" : "/") + part;
    i = j + 1;
  }
  return out;
}

FileTree::FileTree(int64_t mount_id) : mount_id_(mount_id) {}

// Pairing the mount id with a per-tree counter gives distinct hashes. Every call consumes a
// serial, whether or not the hash is used.
std::string FileTree::fresh_hash() {
  return sha1_hex(std::to_string(mount_id_) + ":" + std::to_string(next_serial_++));
}

Node FileTree::make_node(const std::string& path, bool dir, const Member& by, const std::string& hash) {
  Node n;
  n.fullpath = path;
  n.hash = hash.empty() ? fresh_hash() : hash;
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
    if (it == nodes_.end() || !it->second.dir) return std::unexpected(not_found(folder));
  }
  std::vector<Node> children;
  for (const auto& [path, node] : nodes_) {
    if (parent_of(path) == folder && (!folders_only || node.dir)) children.push_back(node);
  }
  return page_of(std::move(children), start, size);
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
  return std::unexpected(not_found(hash));
}

Page FileTree::search(const std::string& keyword, int64_t start, int64_t size) const {
  const std::string needle = lower(keyword);
  std::lock_guard lock(mu_);
  std::vector<Node> hits;
  for (const auto& [path, node] : nodes_) {
    if (lower(node.filename()).find(needle) != std::string::npos) hits.push_back(node);
  }
  return page_of(std::move(hits), start, size);
}

std::expected<Totals, TreeError> FileTree::totals(const std::string& path) const {
  std::lock_guard lock(mu_);
  if (!path.empty() && !nodes_.contains(path)) return std::unexpected(not_found(path));
  Totals t;
  for (const auto& [p, node] : nodes_) {
    // For folder "d" holding a 10-byte file "d/x" and a folder "d/e", the result is 1 file, 1
    // folder and 10 bytes. For a file path, the result is that file and its size.
    if (p != path && !is_inside(p, path)) continue;
    if (node.dir && p == path) continue;  // a folder counts what it holds, not itself
    (node.dir ? t.folders : t.files) += 1;
    t.bytes += node.filesize;
  }
  return t;
}

std::expected<Node, TreeError> FileTree::mkdir_locked(const std::string& path, const Member& by) {
  if (path.empty()) return std::unexpected(bad_param("fullpath required"));
  auto it = nodes_.find(path);
  if (it != nodes_.end()) {
    if (it->second.dir) return it->second;
    return std::unexpected(conflict("a file already exists: " + path));
  }
  if (const auto parent = parent_of(path); !parent.empty()) {
    // Parents are made top-down before the child, so the feed gets an Add for each missing parent
    // ahead of the folder itself.
    auto made = mkdir_locked(parent, by);
    if (!made) return made;
  }
  const Node& made = nodes_.emplace(path, make_node(path, true, by)).first->second;
  note_locked(Act::Add, made, by);
  return made;
}

std::expected<Node, TreeError> FileTree::create_folder(const std::string& path, const Member& by) {
  std::lock_guard lock(mu_);
  return mkdir_locked(path, by);
}

std::expected<Node, TreeError> FileTree::rename(const std::string& path, const std::string& newname,
                                                const Member& by) {
  if (newname.empty() || newname.find('/') != std::string::npos || newname == "." || newname == "..") {
    return std::unexpected(bad_param("invalid newname: " + newname));
  }
  std::lock_guard lock(mu_);
  auto it = nodes_.find(path);
  if (path.empty() || it == nodes_.end()) return std::unexpected(not_found(path));
  const std::string target = join_path(parent_of(path), newname);
  if (target == path) return it->second;
  if (nodes_.contains(target)) return std::unexpected(conflict("target already exists: " + target));
  // The subtree list is taken before any extraction, so rekeying cannot disturb the scan. Each
  // node keeps its hash, and only its key and fullpath change, so "a/b/x" becomes "a/c/x".
  for (const auto& old : subtree_locked(path)) {
    auto handle = nodes_.extract(old);
    handle.key() = target + old.substr(path.size());
    handle.mapped().fullpath = handle.key();
    nodes_.insert(std::move(handle));
  }
  Node& renamed = nodes_.at(target);
  renamed.last_editor = by;
  renamed.last_dateline = now_seconds();
  note_locked(Act::Rename, renamed, by);
  return renamed;
}

std::vector<std::string> FileTree::subtree_locked(const std::string& path) const {
  std::vector<std::string> out;  // in map order: a folder before what it holds
  // lower_bound lands on the path itself. A key that starts with the path but is not under it,
  // like "ab" after "a", is skipped without ending the scan. The scan stops at the first key that
  // does not start with the path.
  for (auto it = nodes_.lower_bound(path); it != nodes_.end(); ++it) {
    if (it->first == path || is_inside(it->first, path)) out.push_back(it->first);
    else if (it->first.compare(0, path.size(), path) != 0) break;
  }
  return out;
}

Trees::Trees(const Config& config) {
  const Member seeder{0, "emulator"};
  for (const auto& lib : config.libraries) {
    // try_emplace builds the tree in place because FileTree holds a mutex and cannot be moved. A
    // repeated mount id reuses the same tree, so its readme gets an extra Edit version.
    FileTree& tree = trees_.try_emplace(lib.mount_id, lib.mount_id).first->second;
    (void)tree.create_folder("Documents", seeder);
    (void)tree.put_file({"readme.txt", sha1_hex(kSeedContent), static_cast<int64_t>(kSeedContent.size())}, seeder);
  }
}

FileTree* Trees::by_mount(int64_t mount_id) {
  auto it = trees_.find(mount_id);
  return it == trees_.end() ? nullptr : &it->second;
}

}  // namespace lvc::emulator
