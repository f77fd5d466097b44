/*
 * Keeps shared links in a vector in creation order, behind one mutex. Lookups by code, node hash
 * or library id are linear scans that return copies. add gives each link its code, and put
 * replaces a stored link whole. link_deadline reads the expiry text of a link option into Unix
 * seconds.
 */
#include "emulator/state/link_store.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include "emulator/digest.hpp"
#include "emulator/routes.hpp"

namespace lvc::emulator {

namespace {

constexpr size_t kCodeLength = 10;

// The length of one unit in seconds. 0 marks an unknown suffix, which link_deadline rejects.
int64_t unit_seconds(char unit) {
  switch (std::tolower(static_cast<unsigned char>(unit))) {
    case 'd':
      return 86400;
    case 'w':
      return 7 * 86400;
    case 'm':
      return 30 * 86400;
    case 'y':
      return 365 * 86400;
    default:
      return 0;
  }
}

}  // namespace

Link LinkStore::add(Link link) {
  std::lock_guard lock(mu_);
  // The code is the first 10 hex digits of the SHA-1 of a counter that starts at 1. Any code
  // passed in is replaced, and each store gives the same codes in the same order.
  link.code = sha1_hex("link:" + std::to_string(next_serial_++)).substr(0, kCodeLength);
  links_.push_back(link);
  return link;
}

std::optional<Link> LinkStore::find(const std::string& code) const {
  std::lock_guard lock(mu_);
  auto it = std::find_if(links_.begin(), links_.end(), [&](const Link& l) { return l.code == code; });
  if (it == links_.end()) return std::nullopt;
  return *it;
}

std::vector<Link> LinkStore::of_node(const std::string& hash) const {
  std::lock_guard lock(mu_);
  std::vector<Link> out;
  for (const auto& l : links_) {
    if (l.hash == hash) out.push_back(l);
  }
  return out;
}

std::vector<Link> LinkStore::of_library(int64_t mount_id) const {
  std::lock_guard lock(mu_);
  std::vector<Link> out;
  for (const auto& l : links_) {
    if (l.mount_id == mount_id) out.push_back(l);
  }
  return out;
}

bool LinkStore::put(const Link& link) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(links_.begin(), links_.end(), [&](const Link& l) { return l.code == link.code; });
  if (it == links_.end()) return false;
  *it = link;
  return true;
}

const std::vector<std::string>& link_option_names() {
  static const std::vector<std::string> names{"deadline",     "auth",    "password",        "scope",
                                              "startline",    "emails",  "content",         "keep",
                                              "access_limit", "authems", "annotation_view", "edit"};
  return names;
}

std::optional<int64_t> link_deadline(const std::string& text, int64_t now) {
  if (text.empty() || text == "-1") return -1;
  // A whole number is taken as a Unix time before any unit suffix is looked at.
  if (auto stamp = parse_int(text)) return *stamp;
  const int64_t unit = unit_seconds(text.back());
  const auto count = parse_int(std::string_view(text).substr(0, text.size() - 1));
  // This keeps now + count * unit within int64_t. For example, "2w" at now = 1000 gives 1000 + 2 *
  // 604800 = 1210600.
  if (unit == 0 || !count || *count < 0 || *count > (std::numeric_limits<int64_t>::max() - now) / unit) {
    return std::nullopt;
  }
  return now + *count * unit;
}

}  // namespace lvc::emulator
