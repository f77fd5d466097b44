#pragma once
// The two walks over the cache root: counting its files and deleting the cache store's own. Both go
// from folder to folder through opened descriptors and never follow a link below the root, so a folder
// swapped for a link while they run leads nowhere else.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "errors/err.hpp"

namespace lvc::app::cache {

struct DirectoryStats {
  std::int64_t files = 0;
  std::int64_t bytes = 0;
};

// The cache root of this run: LVC_CACHE_DIR trimmed, the default root when that is blank.
std::string cacheRoot();

// Regular files only. A blank or missing root counts as empty.
Result<DirectoryStats> cacheDirectoryStats(const std::string& root);

// Called before the clean walk examines an entry, with the folders from the root down to the entry's
// and its name: a test changes the tree there, as another process could.
using EntryHook = std::function<void(const std::vector<std::string>& dirs, const std::string& name)>;
// Removes the cache store's snapshot files below root (with staleOnly, those not modified within the
// last 24 hours) and returns how many went; one that vanished meanwhile counts as removed. Whatever
// else the folder holds stays, links and folders included.
Result<std::int64_t> cleanCacheFiles(const std::string& root, bool staleOnly, const EntryHook& beforeEntry = {});

}  // namespace lvc::app::cache
