/*
 * Works out the library client id and secret that a library command uses. An org id or a positive
 * mount id leads to an automatic binding. That binding reuses an unexpired cached entry or asks
 * the enterprise service to bind, and either way records the entry as the last binding for this
 * host and enterprise owner. Without an id, explicit credentials from flags or environment are
 * used. With none at all, the last binding is used while it is unexpired. Cache entries live in
 * the config directory and expire one hour after the binding is made.
 */
#include "app/session/library_binding.hpp"

#include <nlohmann/json.hpp>

#include "errors/error.hpp"
#include "velora/api/enterprise_operations.hpp"

namespace lvc::app {
namespace {

using auth::OrgBindCache;
using auth::OrgBindCacheEntry;

std::string firstNonEmpty(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

Result<OrgBindCacheEntry> bindOrg(const BindingScope& scope, const EntCredentials& ent, const LibraryChoice& choice) {
  // A one-off enterprise client is made with the scope's HTTP options. Empty or zero choices are
  // left out of the request options.
  auto client = velora::newClient(ent.ClientID, ent.ClientSecret, scope.apiHost, scope.http);
  velora::ParamMap options;
  if (!choice.orgId.empty()) options["org_id"] = choice.orgId;
  if (choice.mountId > 0) options["mount_id"] = std::to_string(choice.mountId);
  if (!choice.title.empty()) options["title"] = choice.title;
  auto answer = velora::callEnterprise(client, velora::EnterpriseOp::BindOrg, {}, options);
  if (!answer) return fail(wrapError("自动获取库授权失败", answer.error()));
  // A field missing from the answer reads as empty. The entry expires one hour from now.
  OrgBindCacheEntry entry{answer->value("org_client_id", ""), answer->value("org_client_secret", ""),
                          auth::now() + std::chrono::hours(1)};
  // An answer without the library's credentials binds nothing: it is neither used nor kept.
  if (entry.OrgClientID.empty() || entry.OrgClientSecret.empty()) {
    return fail(errors::newAPI("自动获取库授权失败: 服务端未返回库授权凭证"));
  }
  return entry;
}

Result<OrgBindCacheEntry> automaticBinding(const BindingScope& scope, const LibraryChoice& choice,
                                           const EntCredentials& ent) {
  if (ent.ClientID.empty() || ent.ClientSecret.empty()) {
    return fail(errors::newAuth(
        "自动获取库授权需要企业凭证，请通过 --client-id/--client-secret 或环境变量 "
        "VELORA_CLIENT_ID/VELORA_CLIENT_SECRET 设置"));
  }
  const auth::BindingOwner owner{ent.ClientID, ent.ClientSecret};
  // The title is not part of the key, so it matters only when a new binding is made.
  const std::string key = auth::orgBindCacheKey(scope.apiHost, owner, choice.orgId, choice.mountId);
  OrgBindCache cache = auth::loadOrgBindCache(scope.configDir);
  OrgBindCacheEntry entry;
  // A cached entry is used only while now is before ExpiresAt. An expired or missing entry leads
  // to a new binding that overwrites it.
  if (auto hit = cache.find(key); hit != cache.end() && auth::now() < hit->second.ExpiresAt) {
    entry = hit->second;
  } else {
    auto bound = bindOrg(scope, ent, choice);
    if (!bound) return fail(bound.error());
    entry = *bound;
    cache[key] = entry;
  }
  // The last-binding slot is refreshed even on a cache hit, so a later call without ids reuses the
  // most recently chosen library.
  cache[auth::lastBindKey(scope.apiHost, owner)] = entry;
  (void)auth::saveOrgBindCache(scope.configDir, cache);  // the binding works for this run even when it cannot be kept
  return entry;
}

Result<OrgBindCacheEntry> explicitCredentials(const BindingScope& scope, const LibraryChoice& choice,
                                              const EntCredentials& fromEnv, const EntCredentials& ent) {
  // A flag beats the environment for each half separately. For example, --org-client-id together
  // with VELORA_ORG_CLIENT_SECRET makes a complete pair.
  OrgBindCacheEntry entry{firstNonEmpty(choice.orgClientId, fromEnv.ClientID),
                          firstNonEmpty(choice.orgClientSecret, fromEnv.ClientSecret)};
  if (!entry.OrgClientID.empty() && !entry.OrgClientSecret.empty()) return entry;
  // Half a pair names a library without authorising it: never fall back to another one.
  if (!entry.OrgClientID.empty() || !entry.OrgClientSecret.empty()) {
    return fail(errors::newValidation(
        "--org-client-id 与 --org-client-secret 须同时提供 (或由环境变量 VELORA_ORG_CLIENT_ID/VELORA_ORG_CLIENT_SECRET "
        "补全)"));
  }
  OrgBindCache cache = auth::loadOrgBindCache(scope.configDir);
  // The last binding is looked up under the same host and enterprise credentials that were used to
  // record it. An entry whose ExpiresAt equals now counts as expired.
  auto last = cache.find(auth::lastBindKey(scope.apiHost, {ent.ClientID, ent.ClientSecret}));
  if (last == cache.end() || !(last->second.ExpiresAt > auth::now())) {
    return fail(errors::newAuth(
        "请提供库授权参数: 通过 --org-id/--mount-id 自动获取库授权(绑定后 1 小时内可省略), 或设置 "
        "--org-client-id/--org-client-secret (环境变量 VELORA_ORG_CLIENT_ID/VELORA_ORG_CLIENT_SECRET)"));
  }
  return last->second;
}

}  // namespace

Result<OrgBindCacheEntry> libraryCredentials(const BindingScope& scope, const LibraryChoice& choice,
                                             const EntCredentials& libraryFromEnv, const EntCredentials& ent) {
  // A mount id of zero or less counts as not given.
  if (!choice.orgId.empty() || choice.mountId > 0) return automaticBinding(scope, choice, ent);
  return explicitCredentials(scope, choice, libraryFromEnv, ent);
}

}  // namespace lvc::app
