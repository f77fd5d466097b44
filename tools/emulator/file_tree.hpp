#pragma once
// One library's files and folders, in memory. Paths are stored without leading or trailing "/";
// the root is the empty path.
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/config.hpp"

namespace lvc::emulator {

struct Node {
  std::string fullpath;
  std::string hash;  // stable identity: survives a rename
  bool dir = false;
  std::string filehash;
  int64_t filesize = 0;
  Member creator;
  int64_t create_dateline = 0;
  Member last_editor;
  int64_t last_dateline = 0;

  std::string filename() const;
};

struct TreeError {
  int code = 0;
  std::string msg;
};

struct Page {
  int64_t total = 0;  // entries in the folder (after the folder-only filter)
  std::vector<Node> entries;
};

// Thread-safe: every operation takes the tree's lock.
class FileTree {
 public:
  explicit FileTree(int64_t mount_id);

  std::expected<Page, TreeError> list(const std::string& folder, int64_t start, int64_t size,
                                      bool folders_only) const;
  std::expected<Node, TreeError> find(const std::string& path) const;
  std::expected<Node, TreeError> find_by_hash(const std::string& hash) const;
  // Creates missing parents too; an existing folder is answered as it is.
  std::expected<Node, TreeError> create_folder(const std::string& path, const Member& by);
  std::expected<Node, TreeError> rename(const std::string& path, const std::string& newname, const Member& by);
  // Adds (or replaces) a file with the given content digest; parents must exist.
  std::expected<Node, TreeError> put_file(const std::string& path, const std::string& filehash,
                                          int64_t filesize, const Member& by);

 private:
  Node make_node(const std::string& path, bool dir, const Member& by);
  std::expected<Node, TreeError> mkdir_locked(const std::string& path, const Member& by);

  int64_t mount_id_;
  int64_t next_serial_ = 1;
  std::map<std::string, Node> nodes_;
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
