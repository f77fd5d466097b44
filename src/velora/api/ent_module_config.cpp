/*
 * Answers which modules an enterprise has switched on and how they are set, reading the cache
 * store before calling the service through callPersonal. list() serves the enterprise list from a
 * fresh snapshot, or fetches it and saves it again. resolveEntKey takes the caller's enterprise id
 * text, or learns it from the mount list and keeps it per mount. get() matches that text against
 * each list item's ent_id, and moduleSetting() checks the item's modules array before reading its
 * modules_setting entry. Every cache entry lives in the partition derived from the client's
 * BaseURL.
 */
#include "velora/api/ent_module_config.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "errors/error.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "velora/api/personal_operations.hpp"
#include "velora/api/personal_records.hpp"
#include "velora/transport/http_client.hpp"

namespace lvc::velora {
namespace {

using nlohmann::ordered_json;

// The module name double-quoted with escapes, so that it shows exactly, invisible characters included.
std::string quote(std::string_view text) {
  std::string out;
  json::appendQuoted(out, text, false);
  return out;
}

// A missing member, or one that is not an integer, reads as 0. So a list item without ent_id
// compares as enterprise "0".
std::int64_t intMember(const ordered_json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// The "list" of a decoded list answer; empty when the service sent none.
ordered_json listOf(const ordered_json& response) {
  auto it = response.find("list");
  return it != response.end() && it->is_array() ? *it : ordered_json::array();
}

bool hasModule(const ordered_json& item, const std::string& module) {
  auto it = item.find("modules");
  if (it == item.end() || !it->is_array()) return false;
  // A module counts only when an element is a string equal to the name. Non-string elements are
  // skipped.
  return std::any_of(it->begin(), it->end(), [&](const ordered_json& m) { return m.is_string() && m == module; });
}

}  // namespace

std::string entModulePartition(const std::string& baseURL) {
  // The text is "ent_module_config", a dash, then whatever serviceKey makes of the URL. Two base
  // URLs with different service keys never share cached answers.
  return std::string(kEntModulePartition) + "-" + serviceKey(baseURL);
}

EntModuleConfig::EntModuleConfig(UserClient& client, std::string secret, cache::Store store)
    : client_(client), secret_(std::move(secret)), store_(std::move(store)) {}

Result<ordered_json> EntModuleConfig::list() {
  auto snapshot = store_.loadEntModuleConfig(entModulePartition(client_.BaseURL));
  // A stale snapshot, or one that the list response spec no longer decodes, falls through to the
  // service.
  if (snapshot && snapshot->freshness == cache::kFresh) {
    auto cached = json::decodeRecord(accountEntListResponseSpec(), snapshot->payload);
    if (cached) return listOf(*cached);
  }
  // The call passes no named parameters and no options; only the secret is added.
  auto answer = callPersonal(client_, PersonalOp::GetAccountEnt, {}, {}, secret_);
  if (!answer) return fail(answer.error());
  // The answer stands whether or not it could be kept.
  store_.saveEntModuleConfig(entModulePartition(client_.BaseURL), cache::Time{},
                             json::encode(*answer, {.indent = 0, .trailingNewline = false}));
  return listOf(*answer);
}

Result<std::string> EntModuleConfig::resolveEntIDByMount(std::int64_t mountId) {
  auto snapshot = store_.loadMountEnt(entModulePartition(client_.BaseURL), mountId);
  // An entId of 0 is taken as unknown. A mount whose enterprise came back as 0 is therefore looked
  // up in the mount list again on every call.
  if (snapshot && snapshot->entId != 0) return std::to_string(snapshot->entId);
  auto answer = callPersonal(client_, PersonalOp::GetMountList, {}, {}, secret_);
  if (!answer) return fail(answer.error());
  ordered_json mounts = listOf(*answer);
  // The first mount whose mount_id matches is used.
  auto found = std::find_if(mounts.begin(), mounts.end(),
                            [&](const ordered_json& m) { return intMember(m, "mount_id") == mountId; });
  if (found == mounts.end()) {
    return fail(errors::newValidation("未找到 mount_id=" + std::to_string(mountId) + " 对应的企业"));
  }
  std::int64_t entId = intMember(*found, "ent_id");
  store_.saveMountEnt(entModulePartition(client_.BaseURL), mountId, cache::Time{}, entId);
  return std::to_string(entId);
}

Result<std::string> EntModuleConfig::resolveEntKey(std::int64_t mountId, const std::string& entId) {
  // A non-empty entId wins over mountId. A mountId of zero or below with no entId is a validation
  // error, and no request is made.
  if (!entId.empty()) return entId;
  if (mountId > 0) return resolveEntIDByMount(mountId);
  return fail(errors::newValidation("需提供 mount_id 或 ent_id"));
}

Result<ordered_json> EntModuleConfig::get(std::int64_t mountId, const std::string& entId) {
  auto key = resolveEntKey(mountId, entId);
  if (!key) return fail(key.error());
  auto items = list();
  if (!items) return fail(items.error());
  // The match is on decimal text. An entId such as "007" never matches an ent_id of 7.
  for (const auto& item : *items) {
    if (std::to_string(intMember(item, "ent_id")) == *key) return item;
  }
  return fail(errors::newValidation("未找到 ent_id=" + *key + " 对应的企业"));
}

Result<std::string> EntModuleConfig::moduleSetting(std::int64_t mountId, const std::string& entId,
                                                   const std::string& module) {
  // An empty module name is rejected before any cache lookup or request.
  if (module.empty()) return fail(errors::newValidation("模块名不能为空"));
  auto item = get(mountId, entId);
  if (!item) return fail(item.error());
  if (!hasModule(*item, module)) {
    // The reason module_not_enabled lets callers tell this case apart from a missing enterprise.
    // The name is quoted so that stray whitespace shows.
    return fail(errors::newValidation("模块 " + quote(module) + " 未开启", {errors::withReason("module_not_enabled")}));
  }
  auto settings = item->find("modules_setting");
  // If modules_setting is missing or is not an object, the result is empty text, not an error.
  if (settings == item->end() || !settings->is_object()) return std::string();
  auto setting = settings->find(module);
  if (setting == settings->end()) return std::string();
  // The setting is encoded compactly whatever its JSON type, so a string setting comes back with
  // its quotes.
  return json::encode(*setting, {.indent = 0, .trailingNewline = false});
}

EntModuleConfig newEntModuleConfig(UserClient& client, std::string secret) {
  return newEntModuleConfigWithStore(client, std::move(secret), std::nullopt);
}

EntModuleConfig newEntModuleConfigWithStore(UserClient& client, std::string secret,
                                            std::optional<cache::Store> store) {
  return EntModuleConfig(client, std::move(secret), store ? std::move(*store) : cache::newStore(""));
}

}  // namespace lvc::velora
