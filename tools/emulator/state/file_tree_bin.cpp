// The recycle bin of a tree.
#include <algorithm>

#include "emulator/state/file_tree.hpp"
#include "emulator/state/tree_paths.hpp"

namespace lvc::emulator {

std::expected<Node, TreeError> FileTree::remove(const std::string& path, const Member& by) {
  if (path.empty()) return std::unexpected(bad_param("the root cannot be deleted"));
  std::lock_guard lock(mu_);
  if (!nodes_.contains(path)) return std::unexpected(not_found(path));
  Binned entry;
  // Map order yields the top first, then what it holds. The whole subtree leaves the tree, but its
  // versions stay, so recovering it brings its history back.
  for (const auto& p : subtree_locked(path)) {
    auto handle = nodes_.extract(p);
    if (p == path) entry.top = std::move(handle.mapped());
    else entry.below.push_back(std::move(handle.mapped()));
  }
  entry.top.last_editor = by;
  entry.top.last_dateline = now_seconds();
  // Only the top gets the deleter, the time and a Delete change in the feed.
  note_locked(Act::Delete, entry.top, by);
  bin_.push_back(std::move(entry));
  return bin_.back().top;
}

std::vector<FileTree::Binned>::iterator FileTree::newest_binned(const std::string& path) {
  auto found = std::find_if(bin_.rbegin(), bin_.rend(), [&](const Binned& b) { return b.top.fullpath == path; });
  // Converts the reverse match to a forward iterator. A match on the last entry is rbegin, whose
  // base is end, so prev yields that last entry.
  return found == bin_.rend() ? bin_.end() : std::prev(found.base());
}

std::expected<Node, TreeError> FileTree::recover(const std::string& path, const Member& by) {
  std::lock_guard lock(mu_);
  auto it = newest_binned(path);
  if (it == bin_.end()) return std::unexpected(not_found(path + " in the recycle bin"));
  if (nodes_.contains(path)) return std::unexpected(conflict("target already exists: " + path));
  // Parents are made before the entry leaves the bin, so a failing parent leaves the bin
  // untouched.
  if (const auto parent = parent_of(path); !parent.empty()) {
    if (auto made = mkdir_locked(parent, by); !made) return made;
  }
  Binned entry = std::move(*it);
  bin_.erase(it);
  // Nodes return at their stored paths with their hashes, which reconnects their versions.
  for (auto& node : entry.below) nodes_.emplace(node.fullpath, std::move(node));
  const Node& top = nodes_.emplace(path, std::move(entry.top)).first->second;
  note_locked(Act::Recover, top, by);
  return top;
}

void FileTree::forget_versions_locked(const Binned& entry) {
  versions_.erase(entry.top.hash);
  for (const auto& node : entry.below) versions_.erase(node.hash);
}

std::expected<Node, TreeError> FileTree::purge(const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = newest_binned(path);
  if (it == bin_.end()) return std::unexpected(not_found(path + " in the recycle bin"));
  Node top = it->top;
  // Versions of every node in the entry are dropped with it.
  forget_versions_locked(*it);
  bin_.erase(it);
  return top;
}

int64_t FileTree::clear_bin() {
  std::lock_guard lock(mu_);
  // This counts bin entries, not nodes, so a folder binned with its contents counts once.
  const auto count = static_cast<int64_t>(bin_.size());
  for (const auto& entry : bin_) forget_versions_locked(entry);
  bin_.clear();
  return count;
}

Page FileTree::bin(int64_t start, int64_t size) const {
  std::lock_guard lock(mu_);
  Page page{static_cast<int64_t>(bin_.size()), {}};
  const auto first = std::clamp<int64_t>(start, 0, page.total);
  const auto last = size <= 0 ? page.total : std::min(page.total, first + size);
  // Index total-1-i reads from the back, so i = 0 is the newest entry.
  for (auto i = first; i < last; ++i) page.entries.push_back(bin_[static_cast<size_t>(page.total - 1 - i)].top);
  return page;
}

}  // namespace lvc::emulator
