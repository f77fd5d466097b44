#pragma once
// One library's files and folders, in memory, with a recycle bin, file versions and a change feed.
// Paths are stored without leading or trailing "/"; the root is the empty path.
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "emulator/config.hpp"

namespace lvc::emulator {

// What the seeded readme.txt of every library holds.
inline constexpr std::string_view kSeedContent = "welcome\n";

struct Node {
  std::string fullpath;
  std::string hash;  // stable identity: survives a rename or move
  bool dir = false;
  std::string filehash;
  int64_t filesize = 0;
  Member creator;
  int64_t create_dateline = 0;
  Member last_editor;
  int64_t last_dateline = 0;
  bool locked = false;
  std::string keywords;  // ";"-separated tags

  std::string filename() const;
};

// Kinds of change, as history items and update records number them.
enum class Act { Add = 1, Edit = 2, Delete = 3, Rename = 4, Move = 5, Copy = 6, Recover = 7 };
const char* act_name(Act act);

// One stored version of a file.
struct Version {
  std::string hid;
  int64_t version = 0;  // 1 for the first
  Act act = Act::Add;
  std::string filehash;
  int64_t filesize = 0;
  Member by;
  int64_t datelinems = 0;
};

// One entry of the change feed.
struct Change {
  Act act = Act::Add;
  Node node;  // as it was right after the change
  Member by;
  int64_t datelinems = 0;
};

struct TreeError {
  int code = 0;
  std::string msg;
};

struct Page {
  int64_t total = 0;  // entries before paging
  std::vector<Node> entries;
};

// What an upload or instant upload puts at a path.
struct FileWrite {
  std::string path;
  std::string filehash;
  int64_t filesize = 0;
  bool overwrite = true;  // false: an existing file at the path is a conflict
  std::string hash;       // identity for a new node; empty picks a fresh one
};

// Counts below a folder (or of one file).
struct Totals {
  int64_t files = 0;
  int64_t folders = 0;
  int64_t bytes = 0;
};

// Thread-safe: every operation takes the tree's lock (both trees' locks between two trees).
class FileTree {
 public:
  explicit FileTree(int64_t mount_id);

  std::expected<Page, TreeError> list(const std::string& folder, int64_t start, int64_t size,
                                      bool folders_only) const;
  std::expected<Node, TreeError> find(const std::string& path) const;
  std::expected<Node, TreeError> find_by_hash(const std::string& hash) const;
  // Files and folders whose name holds the keyword, ignoring ASCII case.
  Page search(const std::string& keyword, int64_t start, int64_t size) const;
  std::expected<Totals, TreeError> totals(const std::string& path) const;
  // Versions of a file, newest first; a folder has none.
  std::expected<std::vector<Version>, TreeError> history(const std::string& path) const;
  // Changes made from..to (inclusive, milliseconds), newest first.
  std::vector<Change> changes(int64_t from_ms, int64_t to_ms) const;

  // Creates missing parents too; an existing folder is answered as it is.
  std::expected<Node, TreeError> create_folder(const std::string& path, const Member& by);
  std::expected<Node, TreeError> rename(const std::string& path, const std::string& newname, const Member& by);
  // Checks that a file may be written at the path and returns the hash it will carry.
  std::expected<std::string, TreeError> reserve_file(const std::string& path, bool overwrite);
  // Adds a file or a new version of one; missing parents are created.
  std::expected<Node, TreeError> put_file(const FileWrite& write, const Member& by);
  std::expected<Node, TreeError> revert(const std::string& path, const std::string& hid, const Member& by);
  std::expected<Node, TreeError> set_lock(const std::string& path, bool locked, const Member& by);
  std::expected<Node, TreeError> set_keywords(const std::string& path, const std::string& keywords,
                                              const Member& by);

  // Recycle bin: a removed file or folder (with its contents) waits there until recovered or purged.
  std::expected<Node, TreeError> remove(const std::string& path, const Member& by);
  // Path names the newest bin entry deleted from that path.
  std::expected<Node, TreeError> recover(const std::string& path, const Member& by);
  std::expected<Node, TreeError> purge(const std::string& path);
  int64_t clear_bin();
  Page bin(int64_t start, int64_t size) const;  // newest first

  // Into `folder` of `dest`, which may be this tree, under `name` (empty: the node's own name). A copy
  // gets new hashes; a move keeps them.
  std::expected<Node, TreeError> copy_to(FileTree& dest, const std::string& path, const std::string& folder,
                                         bool overwrite, const Member& by, const std::string& name = {});
  std::expected<Node, TreeError> move_to(FileTree& dest, const std::string& path, const std::string& folder,
                                         const Member& by, const std::string& name = {});

 private:
  struct Binned {
    Node top;
    std::vector<Node> below;
  };
  using Locks = std::pair<std::unique_lock<std::mutex>, std::unique_lock<std::mutex>>;

  std::string fresh_hash();
  Node make_node(const std::string& path, bool dir, const Member& by, const std::string& hash = {});
  std::expected<Node, TreeError> mkdir_locked(const std::string& path, const Member& by);
  std::expected<Node, TreeError> write_locked(const FileWrite& write, const Member& by);
  std::expected<Node, TreeError> set_content_locked(Node& node, const std::string& filehash, int64_t filesize,
                                                    const Member& by);
  // Conflict when a file sits where a folder on the way to the path should be.
  std::expected<void, TreeError> parents_usable_locked(const std::string& path) const;
  std::vector<std::string> subtree_locked(const std::string& path) const;
  std::vector<Binned>::iterator newest_binned(const std::string& path);
  void forget_versions_locked(const Binned& entry);
  void add_version_locked(const Node& node, Act act, const Member& by);
  void note_locked(Act act, const Node& node, const Member& by);
  Locks lock_with(FileTree& dest);
  std::expected<std::string, TreeError> target_locked(const FileTree& dest, const std::string& path,
                                                      const std::string& folder, const std::string& name) const;
  std::expected<Node, TreeError> copy_locked(FileTree& dest, const std::string& path, const std::string& folder,
                                             bool overwrite, const Member& by, const std::string& name);
  std::expected<Node, TreeError> move_locked(FileTree& dest, const std::string& path, const std::string& folder,
                                             const Member& by, const std::string& name);

  int64_t mount_id_;
  int64_t next_serial_ = 1;
  std::map<std::string, Node> nodes_;
  std::map<std::string, std::vector<Version>> versions_;  // by node hash, oldest first
  std::vector<Binned> bin_;                               // oldest first
  std::deque<Change> changes_;                            // oldest first
  mutable std::mutex mu_;
};

// "/a//b/" -> "a/b"; a "." or ".." segment makes the path invalid.
std::expected<std::string, TreeError> clean_path(const std::string& raw);

// The trees of all configured libraries, by mount id, each seeded with a folder and a file.
class Trees {
 public:
  explicit Trees(const Config& config);
  FileTree* by_mount(int64_t mount_id);

 private:
  std::map<int64_t, FileTree> trees_;
};

}  // namespace lvc::emulator
