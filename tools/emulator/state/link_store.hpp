#pragma once
// Shared links, by code. A link follows its file or folder by the node's hash, so it survives a rename
// or a move. Thread-safe.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulator/answer.hpp"
#include "emulator/config.hpp"

namespace lvc::emulator {

struct Link {
  std::string code;
  int64_t mount_id = 0;
  std::string hash;      // the node's hash
  std::string fullpath;  // where the node was when the link was made
  bool dir = false;
  Member owner;
  int64_t dateline = 0;
  bool open = true;
  int64_t deadline = -1;  // Unix seconds; -1 never
  Params options;         // the link options as last sent, empty ones left out
};

class LinkStore {
 public:
  // Gives the link a fresh code and keeps it.
  Link add(Link link);
  std::optional<Link> find(const std::string& code) const;
  // The links of one node, oldest first.
  std::vector<Link> of_node(const std::string& hash) const;
  // The links of one library, oldest first.
  std::vector<Link> of_library(int64_t mount_id) const;
  // Replaces the link as found by its code; false when the code is unknown.
  bool put(const Link& link);

 private:
  mutable std::mutex mu_;
  std::vector<Link> links_;  // oldest first
  int64_t next_serial_ = 1;
};

// The names of the link options a create or update may carry.
const std::vector<std::string>& link_option_names();

// When a link expires: "-1" or empty never (-1); a whole number is that Unix time; N followed by d, w, m
// or y (any case) is N days, weeks, 30-day months or 365-day years after `now`. Nothing for anything else.
std::optional<int64_t> link_deadline(const std::string& text, int64_t now);

}  // namespace lvc::emulator
