/*
 * Keeps cache snapshots under a root directory, with one subdirectory per sanitized partition
 * name. Each partition holds one enterprise-module snapshot and one mount-to-ent file per mount id
 * in mount_ent. Saves stamp saved_at, using the current time for a zero time. Loads decode
 * strictly and judge the module snapshot's freshness against one hour. The naming predicates
 * recognize the files the store writes, their atomic-write temporaries included.
 */
#include "cache/store.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cache/rfc3339.hpp"
#include "cache/snapshot_file.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"

namespace lvc::cache {
namespace {

using nlohmann::ordered_json;
using namespace std::chrono_literals;

// A module snapshot counts as fresh for one hour after saved_at.
constexpr auto kEntModuleMaxAge = std::chrono::seconds(1h);
constexpr std::string_view kEntModuleFile = "ent_module.json";
constexpr std::string_view kMountEntDir = "mount_ent";
constexpr std::string_view kSnapshotExtension = ".json";
// What the atomic write names its temporary: the file's name, then this and a unique suffix.
constexpr std::string_view kTemporaryInfix = ".tmp-";

// The snapshot's own name, or the name of a temporary written for it.
bool namesSnapshot(std::string_view name, std::string_view wanted) {
  // A temporary needs a non-empty suffix after the infix: "ent_module.json.tmp-ab" matches, but
  // "ent_module.json.tmp-" does not.
  if (name == wanted) return true;
  return name.size() > wanted.size() + kTemporaryInfix.size() && name.starts_with(wanted) &&
         name.substr(wanted.size()).starts_with(kTemporaryInfix);
}

bool namesAnySnapshot(std::string_view name) {
  // The base is the name up to its first infix, so "42.json.tmp-x" gives "42.json". A name without
  // the infix is its own base and must end in ".json" with something before it.
  std::string_view base = name.substr(0, name.find(kTemporaryInfix));
  return base.size() > kSnapshotExtension.size() && base.ends_with(kSnapshotExtension) &&
         namesSnapshot(name, base);
}

std::string defaultCacheRoot() {
  // Uses ~/.lvc/cache when there is a home directory, else lvc-cache under TMPDIR, or under /tmp
  // when TMPDIR is empty.
  std::string home = platform::homeDir();
  if (!home.empty()) return (std::filesystem::path(home) / ".lvc" / "cache").string();
  std::string tmp = platform::getEnvOr("TMPDIR", "");
  return (std::filesystem::path(tmp.empty() ? "/tmp" : tmp) / "lvc-cache").string();
}

std::filesystem::path partitionDir(const Store& store, const std::string& partition) {
  // sanitize replaces separators, so a partition such as "a/b" stays a single path component,
  // "a_b".
  return std::filesystem::path(store.Root) / sanitize(partition);
}

std::string entModulePath(const Store& store, const std::string& partition) {
  return (partitionDir(store, partition) / kEntModuleFile).string();
}

std::string mountEntPath(const Store& store, const std::string& partition, std::int64_t mountId) {
  return (partitionDir(store, partition) / kMountEntDir / (std::to_string(mountId) + ".json")).string();
}

// The payload as a JSON value; empty bytes stand for null.
Result<ordered_json> payloadValue(const std::string& payload) {
  // An empty payload is stored as null.
  if (payload.empty()) return ordered_json(nullptr);
  auto value = json::parseDocument(payload);
  // An invalid payload is rejected before anything is written.
  if (!value) return fail(plainError("encode snapshot: invalid payload: " + value.error()));
  return std::move(*value);
}

}  // namespace

std::string sanitize(const std::string& partition) {
  std::string out = partition;
  for (char& c : out) {
    // Example: "team:a b" becomes "team_a_b".
    if (c == '/' || c == '\\' || c == ':' || c == ' ') c = '_';
  }
  return out;
}

bool isStoreFile(const std::vector<std::string>& dirs, std::string_view name) {
  // dirs are the directories between the root and the file. At depth one only the module snapshot
  // or its temporaries qualify; at depth two only snapshot files in mount_ent or kToolsDir do.
  if (dirs.size() == 1) return namesSnapshot(name, kEntModuleFile);
  return dirs.size() == 2 && (dirs[1] == kMountEntDir || dirs[1] == kToolsDir) && namesAnySnapshot(name);
}

bool mayHoldStoreFiles(const std::vector<std::string>& dirs, std::string_view name) {
  // Any root-level directory may be a partition, and inside a partition only mount_ent and
  // kToolsDir are descended into.
  return dirs.empty() || (dirs.size() == 1 && (name == kMountEntDir || name == kToolsDir));
}

Store newStore(const std::string& root) {
  // A blank root selects the default root, and Now reads the system clock.
  return Store{.Root = text::isBlank(root) ? defaultCacheRoot() : root, .Now = [] {
                 return std::chrono::system_clock::now();
               }};
}

// LVC_CACHE_DIR is trimmed, so a value of only spaces counts as blank.
Store cacheStoreFromEnv() { return newStore(std::string(text::trim(platform::getEnvOr("LVC_CACHE_DIR", "")))); }

Status Store::saveEntModuleConfig(const std::string& partition, Time savedAt, const std::string& payload) const {
  auto value = payloadValue(payload);
  if (!value) return value.error();
  // A zero savedAt is stamped with the store's current time.
  ordered_json record{{"saved_at", formatTime(timeOrNow(*this, savedAt))}, {"payload", std::move(*value)}};
  return saveJSON(entModulePath(*this, partition), record);
}

Result<EntModuleSnapshot> Store::loadEntModuleConfig(const std::string& partition) const {
  std::string path = entModulePath(*this, partition);
  auto record = loadJSON(path);
  if (!record) return fail(record.error());
  auto savedAt = savedAtOf(*record, path);
  if (!savedAt) return fail(savedAt.error());
  auto payload = record->find("payload");
  return EntModuleSnapshot{
      .savedAt = *savedAt,
      .payload = payload == record->end() ? "" : json::encode(*payload, {.indent = 0, .trailingNewline = false}),
      .freshness = withinAge(*this, *savedAt, kEntModuleMaxAge) ? kFresh : kStale};
}

Status Store::saveMountEnt(const std::string& partition, std::int64_t mountId, Time savedAt,
                           std::int64_t entId) const {
  ordered_json record{{"saved_at", formatTime(timeOrNow(*this, savedAt))}, {"ent_id", entId}};
  return saveJSON(mountEntPath(*this, partition, mountId), record);
}

Result<MountEntSnapshot> Store::loadMountEnt(const std::string& partition, std::int64_t mountId) const {
  std::string path = mountEntPath(*this, partition, mountId);
  auto record = loadJSON(path);
  if (!record) return fail(record.error());
  auto savedAt = savedAtOf(*record, path);
  if (!savedAt) return fail(savedAt.error());
  auto entId = entIdOf(*record, path);
  if (!entId) return fail(entId.error());
  // An absent or null ent_id loads as 0.
  return MountEntSnapshot{.savedAt = *savedAt, .entId = *entId};
}

}  // namespace lvc::cache
