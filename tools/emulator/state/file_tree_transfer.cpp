// Copying and moving between folders of one tree or of two trees.
#include "emulator/state/file_tree.hpp"
#include "emulator/state/tree_paths.hpp"

namespace lvc::emulator {

// Locks this tree and, for a transfer between two trees, the destination as well. Within one tree
// only `mu_` is taken, because a second lock on the same std::mutex would never return; the second
// lock in the pair is then empty.
FileTree::Locks FileTree::lock_with(FileTree& dest) {
  if (&dest == this) return {std::unique_lock(mu_), std::unique_lock<std::mutex>()};
  std::unique_lock mine(mu_, std::defer_lock);
  std::unique_lock theirs(dest.mu_, std::defer_lock);
  std::lock(mine, theirs);  // both at once: two opposite transfers cannot deadlock
  return {std::move(mine), std::move(theirs)};
}

// Checks a copy or move and works out its target path; the caller already holds the locks. For
// example, path "a/b.txt", folder "c" and an empty name give "c/b.txt". An empty folder means the
// root, which is not looked up.
std::expected<std::string, TreeError> FileTree::target_locked(const FileTree& dest, const std::string& path,
                                                              const std::string& folder,
                                                              const std::string& name) const {
  if (path.empty()) return std::unexpected(bad_param("the root cannot be copied or moved"));
  auto src = nodes_.find(path);
  if (src == nodes_.end()) return std::unexpected(not_found(path));
  if (!folder.empty()) {
    auto it = dest.nodes_.find(folder);
    if (it == dest.nodes_.end() || !it->second.dir) return std::unexpected(not_found(folder));
  }
  // In one tree, putting "a" into "a" or "a/x" would make the subtree part of itself. Between two
  // trees the paths name different nodes, so the check is skipped.
  if (&dest == this && (folder == path || is_inside(folder, path))) {
    return std::unexpected(bad_param("a folder cannot go inside itself: " + path));
  }
  return join_path(folder, name.empty() ? src->second.filename() : name);
}

std::expected<Node, TreeError> FileTree::copy_to(FileTree& dest, const std::string& path, const std::string& folder,
                                                 bool overwrite, const Member& by, const std::string& name) {
  auto locks = lock_with(dest);
  return copy_locked(dest, path, folder, overwrite, by, name);
}

std::expected<Node, TreeError> FileTree::move_to(FileTree& dest, const std::string& path, const std::string& folder,
                                                 const Member& by, const std::string& name) {
  auto locks = lock_with(dest);
  return move_locked(dest, path, folder, by, name);
}

std::expected<Node, TreeError> FileTree::copy_locked(FileTree& dest, const std::string& path,
                                                     const std::string& folder, bool overwrite, const Member& by,
                                                     const std::string& name) {
  auto target = target_locked(dest, path, folder, name);
  if (!target) return std::unexpected(target.error());
  // target_locked has already found `path`, so at() finds it here.
  const Node& source = nodes_.at(path);
  // Only a file may be put on top of an existing file, and only with `overwrite`. A folder on
  // either side is a conflict.
  if (auto existing = dest.nodes_.find(*target); existing != dest.nodes_.end()) {
    // Overwriting replaces one file's content; folders are never merged or replaced.
    if (!overwrite || existing->second.dir || source.dir) {
      return std::unexpected(conflict("target already exists: " + *target));
    }
    return dest.set_content_locked(existing->second, source.filehash, source.filesize, by);
  }
  // The source nodes are copied out by value before anything is inserted into the destination.
  std::vector<Node> originals;
  for (const auto& p : subtree_locked(path)) originals.push_back(nodes_.at(p));
  for (const auto& original : originals) {
    // Each path keeps its part below the source root. With path "a" and target "c/a2", "a/x/y"
    // becomes "c/a2/x/y", and "a" itself becomes "c/a2".
    const std::string copy_path = *target + original.fullpath.substr(path.size());
    // The destination makes a new node, with `by` as its maker, and then takes the source's
    // content and keywords. Only files get an Add version.
    Node copy = dest.make_node(copy_path, original.dir, by);
    copy.filehash = original.filehash;
    copy.filesize = original.filesize;
    copy.keywords = original.keywords;
    const Node& added = dest.nodes_.emplace(copy_path, std::move(copy)).first->second;
    if (!added.dir) dest.add_version_locked(added, Act::Add, by);
  }
  // One Copy note is made for the top of the copy, not one per node.
  const Node& top = dest.nodes_.at(*target);
  dest.note_locked(Act::Copy, top, by);
  return top;
}

std::expected<Node, TreeError> FileTree::move_locked(FileTree& dest, const std::string& path,
                                                     const std::string& folder, const Member& by,
                                                     const std::string& name) {
  auto target = target_locked(dest, path, folder, name);
  if (!target) return std::unexpected(target.error());
  // A move onto its own place returns the node unchanged. The conflict check below would otherwise
  // find the node itself.
  if (&dest == this && *target == path) return nodes_.at(path);
  if (dest.nodes_.contains(*target)) return std::unexpected(conflict("target already exists: " + *target));
  // Each node is extracted and inserted again under its new key. Between trees, its version
  // history goes with it, keyed by the node's hash.
  for (const auto& old : subtree_locked(path)) {
    auto handle = nodes_.extract(old);
    Node& node = handle.mapped();
    node.fullpath = *target + old.substr(path.size());
    if (&dest != this) {
      if (auto v = versions_.extract(node.hash)) dest.versions_.insert(std::move(v));
    }
    dest.nodes_.emplace(node.fullpath, std::move(node));
  }
  // Only the top node gets the new editor and time; nodes below keep theirs.
  Node& top = dest.nodes_.at(*target);
  top.last_editor = by;
  top.last_dateline = now_seconds();
  dest.note_locked(Act::Move, top, by);
  return top;
}

}  // namespace lvc::emulator
