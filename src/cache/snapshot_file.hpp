#pragma once
// Reading and writing one snapshot file, and the members the snapshot records share.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "cache/store.hpp"
#include "errors/err.hpp"

namespace lvc::cache {

// Creates the file's directories (0755), then writes the record two-space indented through path + ".tmp"
// (0600, flushed) renamed over path; the temporary never outlives a failure.
Status saveJSON(const std::string& path, const nlohmann::ordered_json& record);
// The whole file decoded; read errors ("does not exist" too) come back unchanged.
Result<nlohmann::ordered_json> loadJSON(const std::string& path);

// Members of a decoded snapshot: absent or null ones read as zero values, a wrong type is an error.
Result<Time> savedAtOf(const nlohmann::ordered_json& record, const std::string& path);
Result<std::int64_t> entIdOf(const nlohmann::ordered_json& record, const std::string& path);

// A zero time means the store's current time.
Time timeOrNow(const Store& store, Time t);
Time currentTime(const Store& store);
// True when t is set and no older than maxAge at the store's current time; future times count as fresh.
bool withinAge(const Store& store, Time t, std::chrono::seconds maxAge);

}  // namespace lvc::cache
