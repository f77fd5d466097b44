#pragma once
// Small JSON snapshot files under a cache root, written atomically (temporary file, flush, rename) and
// judged fresh or stale by age: the enterprise module list per partition, a mount's enterprise, and
// the listing of tool-catalogue snapshots.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/err.hpp"

namespace lvc::cache {

using Time = std::chrono::system_clock::time_point;

inline constexpr const char* kFresh = "fresh";
inline constexpr const char* kStale = "stale";
// The folder of a partition that holds the tool-catalogue snapshots.
inline constexpr std::string_view kToolsDir = "tools";

struct EntModuleSnapshot {
  Time savedAt{};
  std::string payload;  // the enterprise list answer, raw JSON
  std::string freshness;  // kFresh or kStale
};

struct MountEntSnapshot {
  Time savedAt{};
  std::int64_t entId = 0;
};

struct ToolsCacheEntry {
  std::string ServerKey;
  std::string Freshness;
  Time SavedAt{};
};

struct Store {
  std::string Root;
  std::function<Time()> Now;  // replaceable clock for freshness tests

  // A zero time means now (the store's clock, UTC).
  Status saveEntModuleConfig(const std::string& partition, Time savedAt, const std::string& payload) const;
  // The read error as it is ("does not exist" included) when there is no readable snapshot.
  Result<EntModuleSnapshot> loadEntModuleConfig(const std::string& partition) const;
  Status saveMountEnt(const std::string& partition, std::int64_t mountId, Time savedAt, std::int64_t entId) const;
  Result<MountEntSnapshot> loadMountEnt(const std::string& partition, std::int64_t mountId) const;
  Result<std::vector<ToolsCacheEntry>> listToolsCacheEntries(const std::string& partition) const;
};

// root when not blank, else <home>/.lvc/cache (or <tmp>/lvc-cache without a home).
Store newStore(const std::string& root);
// newStore with LVC_CACHE_DIR, trimmed.
Store cacheStoreFromEnv();
// "/", "\\", ":" and " " become "_".
std::string sanitize(const std::string& partition);

// The files the store writes, by their place below the root: <partition>/ent_module.json,
// <partition>/mount_ent/<id>.json and <partition>/tools/<key>.json, and the temporaries of writes that
// were cut short beside them. dirs are the folders from the root down to the file's own.
bool isStoreFile(const std::vector<std::string>& dirs, std::string_view name);
// Whether the folder dirs/name can hold store files, or folders that do.
bool mayHoldStoreFiles(const std::vector<std::string>& dirs, std::string_view name);

}  // namespace lvc::cache
