/*
 * Reads and writes single-object JSON snapshot files and extracts their shared members with strict
 * type checks. saveJSON creates the directories and replaces the file, and loadJSON caps the size
 * and requires an object. The member readers treat null like an absent member. The time helpers
 * use the store's Now when it is set.
 */
#include "cache/snapshot_file.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cache/rfc3339.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "platform/platform.hpp"
#include "platform/secure_files.hpp"

namespace lvc::cache {
namespace {

using nlohmann::ordered_json;

// Snapshots are small; anything larger is not one of ours.
constexpr std::size_t kMaxSnapshotBytes = 64u << 20;

// Produces errors such as: decode <path>: member "ent_id" is not a 64-bit integer.
Err memberError(const std::string& path, const char* key, const char* want) {
  return plainError("decode " + path + ": member \"" + key + "\" is not " + want);
}

// A null member is treated as absent, so it reads as a zero value.
const ordered_json* member(const ordered_json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

Status saveJSON(const std::string& path, const ordered_json& record) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  // The parent is empty when path has no directory part, and nothing is created then.
  if (!dir.empty()) LVC_TRY(platform::makeDirs(dir, 0755));
  std::string text = json::encode(record, {.indent = 2, .trailingNewline = false});
  // A temporary of its own per writer: two processes refreshing the same snapshot at once must not
  // interleave their bytes in one shared temporary, which a reader could then see renamed into place.
  return platform::replaceFile(path, text, 0600);
}

Result<ordered_json> loadJSON(const std::string& path) {
  auto text = platform::readFileLimited(path, kMaxSnapshotBytes);
  if (!text) return fail(text.error());
  auto doc = json::parseDocument(*text);
  if (!doc) return fail(plainError("decode " + path + ": " + doc.error()));
  // A file holding just null reads as an empty object, so every member takes its zero value.
  if (doc->is_null()) return ordered_json::object();
  if (!doc->is_object()) return fail(plainError("decode " + path + ": not a JSON object"));
  return std::move(*doc);
}

Result<Time> savedAtOf(const ordered_json& record, const std::string& path) {
  const ordered_json* v = member(record, "saved_at");
  // An absent time reads as zero, which withinAge always treats as stale.
  if (v == nullptr) return Time{};
  if (!v->is_string()) return fail(memberError(path, "saved_at", "a time"));
  return parseTime(v->get_ref<const std::string&>());
}

Result<std::int64_t> entIdOf(const ordered_json& record, const std::string& path) {
  const ordered_json* v = member(record, "ent_id");
  if (v == nullptr) return 0;
  // Rejects floats, strings and unsigned values above INT64_MAX, such as 9223372036854775808.
  if (!v->is_number_integer() || (v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX)) {
    return fail(memberError(path, "ent_id", "a 64-bit integer"));
  }
  return v->get<std::int64_t>();
}

// Falls back to the system clock when the store has no Now.
Time currentTime(const Store& store) { return store.Now ? store.Now() : std::chrono::system_clock::now(); }

Time timeOrNow(const Store& store, Time t) { return t == Time{} ? currentTime(store) : t; }

bool withinAge(const Store& store, Time t, std::chrono::seconds maxAge) {
  // The comparison is t >= now - maxAge, so future times pass.
  return t != Time{} && t >= currentTime(store) - maxAge;
}

}  // namespace lvc::cache
