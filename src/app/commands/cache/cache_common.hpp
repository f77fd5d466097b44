#pragma once
// The two walks over the cache root: counting its files and deleting them. Only regular files count;
// directories are walked but stay; links are never followed (cleaning removes a link itself).
#include <cstdint>
#include <string>

#include "errors/err.hpp"

namespace lvc::app::cache {

struct DirectoryStats {
  std::int64_t files = 0;
  std::int64_t bytes = 0;
};

// The cache root of this run: LVC_CACHE_DIR trimmed, the default root when that is blank.
std::string cacheRoot();

// A blank or missing root counts as empty.
Result<DirectoryStats> cacheDirectoryStats(const std::string& root);
// Removes the files below root (with staleOnly, those not modified within the last 24 hours) and
// returns how many went; a file that vanished meanwhile counts as removed.
Result<std::int64_t> cleanCacheFiles(const std::string& root, bool staleOnly);

}  // namespace lvc::app::cache
