#pragma once
// The hash cache as the cache commands see it: how much it holds, and removing it.
#include <cstdint>
#include <string>

#include "errors/err.hpp"

namespace lvc::hashcache {

struct HashCacheStats {
  std::int64_t entries = 0;
  std::int64_t bytes = 0;  // of the database and its log and index files
};

// Nothing there is an empty cache, and nothing is created. A database that cannot be read shows its
// bytes and no entries: the next transfer rebuilds it.
HashCacheStats hashCacheStats(const std::string& cacheDir);

// Removes the database's files and returns how many there were. While a transfer is using the cache
// its files cannot go (the transfer would go on writing to files no longer there): it is emptied instead
// and 0 is returned. The lock file stays.
Result<std::int64_t> removeHashCache(const std::string& cacheDir);

// Forgets the entries whose file is gone or has changed since it was hashed (they can never be used
// again) and returns how many went. A database that cannot be read is left to the next transfer.
std::int64_t forgetStaleHashes(const std::string& cacheDir);

}  // namespace lvc::hashcache
