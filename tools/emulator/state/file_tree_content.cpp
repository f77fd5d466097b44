// File content, versions, locks, tags and the change feed of a tree.
#include <array>
#include <utility>

#include "emulator/digest.hpp"
#include "emulator/state/file_tree.hpp"
#include "emulator/state/tree_paths.hpp"

namespace lvc::emulator {

namespace {

// The feed keeps this many changes per library; older ones drop off.
constexpr size_t kMaxChanges = 10000;

constexpr std::array<std::pair<Act, const char*>, 7> kActNames = {{
    {Act::Add, "add"},
    {Act::Edit, "edit"},
    {Act::Delete, "delete"},
    {Act::Rename, "rename"},
    {Act::Move, "move"},
    {Act::Copy, "copy"},
    {Act::Recover, "recover"},
}};

}  // namespace

const char* act_name(Act act) {
  for (const auto& [a, name] : kActNames) {
    if (a == act) return name;
  }
  // Any value not in the table maps to an empty name.
  return "";
}

std::expected<void, TreeError> FileTree::parents_usable_locked(const std::string& path) const {
  // Walks from the parent up to the root. Missing folders pass because writing creates them, and
  // only a file in the way fails, as file "a" blocks "a/b/c".
  for (std::string p = parent_of(path); !p.empty(); p = parent_of(p)) {
    auto it = nodes_.find(p);
    if (it != nodes_.end() && !it->second.dir) return std::unexpected(conflict("a file already exists: " + p));
  }
  return {};
}

std::expected<std::string, TreeError> FileTree::reserve_file(const std::string& path, bool overwrite) {
  if (path.empty()) return std::unexpected(bad_param("fullpath required"));
  std::lock_guard lock(mu_);
  auto it = nodes_.find(path);
  if (it != nodes_.end()) {
    if (it->second.dir) return std::unexpected(conflict("a folder already exists: " + path));
    if (!overwrite) return std::unexpected(conflict("a file already exists: " + path));
    return it->second.hash;
  }
  if (auto usable = parents_usable_locked(path); !usable) return std::unexpected(usable.error());
  // Reserving holds nothing at the path: it only checks and consumes a serial, and put_file checks
  // again. An existing file answers with its own hash, so a later write there adds a version.
  return fresh_hash();
}

std::expected<Node, TreeError> FileTree::put_file(const FileWrite& write, const Member& by) {
  std::lock_guard lock(mu_);
  return write_locked(write, by);
}

std::expected<Node, TreeError> FileTree::write_locked(const FileWrite& w, const Member& by) {
  if (w.path.empty()) return std::unexpected(bad_param("fullpath required"));
  auto it = nodes_.find(w.path);
  if (it != nodes_.end()) {
    if (it->second.dir) return std::unexpected(conflict("a folder already exists: " + w.path));
    if (!w.overwrite) return std::unexpected(conflict("a file already exists: " + w.path));
    // Overwriting keeps the node and its hash and ignores w.hash. Only a new node takes w.hash.
    return set_content_locked(it->second, w.filehash, w.filesize, by);
  }
  if (const auto parent = parent_of(w.path); !parent.empty()) {
    // Parents are made first, each with its own Add change, so a conflict there leaves nothing
    // written.
    if (auto made = mkdir_locked(parent, by); !made) return made;
  }
  Node node = make_node(w.path, false, by, w.hash);
  node.filehash = w.filehash;
  node.filesize = w.filesize;
  const Node& added = nodes_.emplace(w.path, std::move(node)).first->second;
  // A new file's first version is numbered 1, and its Add change follows. Both are taken from the
  // node as stored.
  add_version_locked(added, Act::Add, by);
  note_locked(Act::Add, added, by);
  return added;
}

std::expected<Node, TreeError> FileTree::set_content_locked(Node& node, const std::string& filehash,
                                                            int64_t filesize, const Member& by) {
  node.filehash = filehash;
  node.filesize = filesize;
  node.last_editor = by;
  node.last_dateline = now_seconds();
  add_version_locked(node, Act::Edit, by);
  note_locked(Act::Edit, node, by);
  return node;
}

std::expected<Node, TreeError> FileTree::revert(const std::string& path, const std::string& hid, const Member& by) {
  std::lock_guard lock(mu_);
  auto it = nodes_.find(path);
  if (it == nodes_.end() || it->second.dir) return std::unexpected(not_found(path));
  // Reverting appends an Edit version with the chosen content rather than dropping later ones.
  // With versions 1 to 3, reverting to 1 makes version 4.
  for (const auto& v : versions_[it->second.hash]) {
    if (v.hid == hid) return set_content_locked(it->second, v.filehash, v.filesize, by);
  }
  return std::unexpected(not_found("version " + hid));
}

std::expected<Node, TreeError> FileTree::set_lock(const std::string& path, bool locked, const Member& by) {
  std::lock_guard lock(mu_);
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return std::unexpected(not_found(path));
  if (it->second.dir) return std::unexpected(bad_param("only files can be locked: " + path));
  // Lock and keyword changes update the editor but not last_dateline, and they add neither a
  // version nor a feed entry.
  it->second.locked = locked;
  it->second.last_editor = by;
  return it->second;
}

std::expected<Node, TreeError> FileTree::set_keywords(const std::string& path, const std::string& keywords,
                                                      const Member& by) {
  std::lock_guard lock(mu_);
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return std::unexpected(not_found(path));
  it->second.keywords = keywords;
  it->second.last_editor = by;
  return it->second;
}

std::expected<std::vector<Version>, TreeError> FileTree::history(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return std::unexpected(not_found(path));
  auto found = versions_.find(it->second.hash);
  if (found == versions_.end()) return std::vector<Version>{};
  // Versions are stored oldest first, so reversing gives newest first. A node with no versions,
  // such as a folder, gives an empty list.
  return std::vector<Version>(found->second.rbegin(), found->second.rend());
}

std::vector<Change> FileTree::changes(int64_t from_ms, int64_t to_ms) const {
  std::lock_guard lock(mu_);
  std::vector<Change> out;
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    // Both bounds are inclusive, and the feed is read from its newest end. A from later than to
    // gives nothing.
    if (it->datelinems >= from_ms && it->datelinems <= to_ms) out.push_back(*it);
  }
  return out;
}

void FileTree::add_version_locked(const Node& node, Act act, const Member& by) {
  auto& list = versions_[node.hash];
  const auto number = static_cast<int64_t>(list.size()) + 1;
  // The number is one past the list length, and the hid is the first 16 hex digits of the digest
  // of hash and number, so the same pair always gives the same hid.
  const std::string hid = sha1_hex(node.hash + ":" + std::to_string(number)).substr(0, 16);
  list.push_back({hid, number, act, node.filehash, node.filesize, by, now_millis()});
}

void FileTree::note_locked(Act act, const Node& node, const Member& by) {
  changes_.push_back({act, node, by, now_millis()});
  // Each change stores a copy of the node. One pop after each push keeps the feed at no more than
  // kMaxChanges entries, dropping the oldest.
  if (changes_.size() > kMaxChanges) changes_.pop_front();
}

}  // namespace lvc::emulator
