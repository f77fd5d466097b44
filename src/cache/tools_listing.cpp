/*
 * Lists one partition's tool-catalogue snapshots, the ".json" files in <root>/<sanitized
 * partition>/tools, and marks each fresh or stale. snapshotNames collects the sorted names;
 * listToolsCacheEntries loads each file and compares its saved time with kToolsMaxAge through
 * withinAge and the store's clock.
 */
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cache/snapshot_file.hpp"
#include "cache/store.hpp"

namespace lvc::cache {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Seven days; withinAge decides freshness against this span.
constexpr auto kToolsMaxAge = std::chrono::seconds(24h * 7);
constexpr std::string_view kJSONExtension = ".json";

// Names of the entries of dir that are not directories and end in ".json", in byte order.
Result<std::vector<std::string>> snapshotNames(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A missing folder means no snapshots yet, so the listing is empty, not an error.
  if (ec == std::errc::no_such_file_or_directory) return std::vector<std::string>{};
  std::vector<std::string> names;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!it->is_directory(ec) && name.ends_with(kJSONExtension)) names.push_back(name);
    // Clearing here stops a failed is_directory check on one entry from ending the loop; only an
    // iteration error stops it.
    ec.clear();
  }
  if (ec) return fail(plainError("open " + dir.string() + ": " + ec.message()));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

Result<std::vector<ToolsCacheEntry>> Store::listToolsCacheEntries(const std::string& partition) const {
  fs::path dir = fs::path(Root) / sanitize(partition) / kToolsDir;
  auto names = snapshotNames(dir);
  if (!names) return fail(names.error());
  std::vector<ToolsCacheEntry> entries;
  for (const auto& name : *names) {
    std::string path = (dir / name).string();
    // An unreadable or undecodable snapshot is left out rather than failing the listing.
    auto record = loadJSON(path);
    if (!record) continue;
    auto savedAt = savedAtOf(*record, path);
    if (!savedAt) continue;
    // The server key is the file name without ".json", e.g. "srv.json" gives "srv".
    entries.push_back({.ServerKey = name.substr(0, name.size() - kJSONExtension.size()),
                       .Freshness = withinAge(*this, *savedAt, kToolsMaxAge) ? kFresh : kStale,
                       .SavedAt = *savedAt});
  }
  return entries;
}

}  // namespace lvc::cache
