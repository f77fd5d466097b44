#pragma once
// What hangs on a file or folder besides its content: comments, an expiry reminder, a lifecycle rule,
// folder permissions and metadata. Kept by the node's hash, so they follow the node through renames and
// moves.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/answer.hpp"
#include "emulator/config.hpp"

namespace lvc::emulator {

struct Comment {
  int64_t id = 0;
  std::string message;
  Member by;
  int64_t dateline = 0;
};

struct Reminder {
  int64_t mount_id = 0;
  int64_t expire = 0;
  Params fields;  // reminder, timer, machine, data, remark as sent
  Member by;
  int64_t dateline = 0;
};

struct LifecycleRule {
  std::string type;
  std::string rule;
  bool retain_folder = false;
  bool destroy = false;
  Member by;
  int64_t dateline = 0;
};

// Permission names by member, department or external member id.
using Grants = std::map<int64_t, std::vector<std::string>>;

// What a folder sets itself rather than inheriting.
struct FolderAccess {
  bool inherit = true;
  Grants members;
  Grants groups;
  Grants outs;
};

// One named metadata entry of a node.
struct Metadata {
  std::string value;
  std::string display;
};

struct Notes {
  std::map<std::string, std::vector<Comment>> comments;  // oldest first
  std::map<std::string, Reminder> reminders;
  std::map<std::string, LifecycleRule> lifecycles;
  std::map<std::string, FolderAccess> access;
  std::map<std::string, std::map<std::string, Metadata>> metadata;  // by node hash, then key
  std::map<std::string, std::string> queued_paths;                  // library batches: queue id -> paths
  int64_t next_comment_id = 1;
};

// The notes of every library, behind one lock.
class NoteBook {
 public:
  template <typename F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mu_);
    return f(notes_);
  }

 private:
  std::mutex mu_;
  Notes notes_;
};

}  // namespace lvc::emulator
