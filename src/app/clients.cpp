/*
 * Builds the service clients a command needs and resolves the credentials behind them. Enterprise
 * credentials come from values set by setEntClientCredentials, else the environment. The user
 * client comes from a bearer token or the stored login, which it can refresh. A library client
 * comes from an automatic binding cached per host, client, org and mount, from explicit org
 * credentials, or else from the host's last binding while it is unexpired.
 */
#include "app/clients.hpp"

#include <nlohmann/json.hpp>

#include "app/config_dir.hpp"
#include "app/root_command.hpp"
#include "auth/login_host.hpp"
#include "auth/org_bind_cache.hpp"
#include "auth/user_credentials.hpp"
#include "errors/error.hpp"
#include "platform/platform.hpp"
#include "velora/enterprise_operations.hpp"
#include "velora/signing.hpp"

namespace lvc::app {
namespace {

// Set by setEntClientCredentials and read by resolveEntCredentials; an empty field falls through
// to the environment.
EntCredentials g_entCredentials;

std::string envText(const char* name) { return platform::getEnvOr(name, ""); }

std::string firstNonEmpty(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

// The environment variable, else the field of the user client credentials stored for the service addressed.
Result<std::string> userClientValue(const char* variable, std::string auth::UserCredentials::*field,
                                    const char* missingMessage) {
  if (std::string value = envText(variable); !value.empty()) return value;
  auto creds = auth::loadUserCredentialsFor(defaultConfigDir(), velora::getAPIHost());
  // A not-logged-in failure is passed on as it is; other load failures, and stored credentials
  // lacking the field, end in the auth error with missingMessage.
  if (!creds && auth::isNotLoggedInFor(creds.error())) return fail(creds.error());
  if (creds && !((*creds).*field).empty()) return (*creds).*field;
  return fail(errors::newAuth(missingMessage));
}

using auth::OrgBindCache;
using auth::OrgBindCacheEntry;

Result<OrgBindCacheEntry> bindOrg(const EntCredentials& ent, const std::string& orgId, std::int64_t mountId,
                                  const std::string& title) {
  auto client = velora::newClient(ent.ClientID, ent.ClientSecret, velora::getAPIHost());
  velora::ParamMap options;
  if (!orgId.empty()) options["org_id"] = orgId;
  if (mountId > 0) options["mount_id"] = std::to_string(mountId);
  if (!title.empty()) options["title"] = title;
  auto answer = velora::callEnterprise(client, *velora::enterpriseOperation("BindOrg"), {}, options);
  if (!answer) return fail(wrapError("自动获取库授权失败", answer.error()));
  // A fresh binding is kept for one hour; fields missing from the answer become empty strings.
  return OrgBindCacheEntry{answer->value("org_client_id", ""), answer->value("org_client_secret", ""),
                           auth::now() + std::chrono::hours(1)};
}

Result<OrgBindCacheEntry> automaticBinding(const std::string& orgId, std::int64_t mountId, const std::string& title) {
  EntCredentials ent = resolveEntCredentials();
  if (ent.ClientID.empty() || ent.ClientSecret.empty()) {
    return fail(errors::newAuth(
        "自动获取库授权需要企业凭证，请通过 --client-id/--client-secret 或环境变量 "
        "VELORA_CLIENT_ID/VELORA_CLIENT_SECRET 设置"));
  }
  const std::string dir = defaultConfigDir();
  const std::string host = velora::getAPIHost();
  const std::string key = auth::orgBindCacheKey(host, ent.ClientID, orgId, mountId);
  OrgBindCache cache = auth::loadOrgBindCache(dir);
  OrgBindCacheEntry entry;
  // A cached entry is used only while now is before its expiry; otherwise the service binds again
  // and the result replaces it under the same key.
  if (auto hit = cache.find(key); hit != cache.end() && auth::now() < hit->second.ExpiresAt) {
    entry = hit->second;
  } else {
    auto bound = bindOrg(ent, orgId, mountId, title);
    if (!bound) return fail(bound.error());
    entry = *bound;
    cache[key] = entry;
  }
  // Also stored as the host's last binding, which explicitCredentials falls back to when no org
  // credentials are given.
  cache[auth::lastBindKey(host)] = entry;
  (void)auth::saveOrgBindCache(dir, cache);  // the binding works for this run even when it cannot be kept
  return entry;
}

Result<OrgBindCacheEntry> explicitCredentials(const cli::Command& cmd) {
  // Each value takes the flag first, then the environment; only when both are non-empty are they
  // used, otherwise the last binding stands in.
  OrgBindCacheEntry entry{firstNonEmpty(cmd.flagString("org-client-id"), envText("VELORA_ORG_CLIENT_ID")),
                          firstNonEmpty(cmd.flagString("org-client-secret"), envText("VELORA_ORG_CLIENT_SECRET"))};
  if (!entry.OrgClientID.empty() && !entry.OrgClientSecret.empty()) return entry;
  OrgBindCache cache = auth::loadOrgBindCache(defaultConfigDir());
  auto last = cache.find(auth::lastBindKey(velora::getAPIHost()));
  if (last == cache.end() || !(last->second.ExpiresAt > auth::now())) {
    return fail(errors::newAuth(
        "请提供库授权参数: 通过 --org-id/--mount-id 自动获取库授权(绑定后 1 小时内可省略), 或设置 "
        "--org-client-id/--org-client-secret (环境变量 VELORA_ORG_CLIENT_ID/VELORA_ORG_CLIENT_SECRET)"));
  }
  return last->second;
}

}  // namespace

void setEntClientCredentials(const std::string& clientId, const std::string& clientSecret) {
  g_entCredentials = {clientId, clientSecret};
}

EntCredentials resolveEntCredentials() {
  return {firstNonEmpty(g_entCredentials.ClientID, envText("VELORA_CLIENT_ID")),
          firstNonEmpty(g_entCredentials.ClientSecret, envText("VELORA_CLIENT_SECRET"))};
}

velora::Client getClient() {
  EntCredentials ent = resolveEntCredentials();
  return velora::newClient(ent.ClientID, ent.ClientSecret, velora::getAPIHost());
}

velora::Client getOpenClient() { return getClient(); }

Result<velora::UserClient> getUserClient() {
  // A bearer token installed for the run takes precedence over the stored login and gets no
  // refresher.
  if (std::string bearer = bearerToken(); !bearer.empty()) {
    return velora::newBearerTokenUserClient(bearer, velora::getAPIHost());
  }
  const auth::LoginScope scope = loginScope();
  auto token = auth::ensureAccessToken(scope);
  if (!token) return fail(token.error());
  // An empty token without an error means no login is stored.
  if (token->empty()) return fail(errors::newAuth("请先登录，运行 'lvc auth login'"));
  auto client = velora::newUserClient(*token, scope.apiHost);
  // The scope is captured by value, so refreshes use the directory and host the client was made
  // for.
  client.Refresher = [scope](const std::string& rejected) { return auth::refreshAccessToken(scope, rejected); };
  return client;
}

auth::LoginScope loginScope() { return {defaultConfigDir(), velora::getAPIHost()}; }

Result<std::string> getSecret() {
  return userClientValue("VELORA_USER_CLIENT_SECRET", &auth::UserCredentials::ClientSecret,
                         "请设置环境变量 VELORA_USER_CLIENT_SECRET 或先登录");
}

Result<std::string> getUserClientID() {
  return userClientValue("VELORA_USER_CLIENT_ID", &auth::UserCredentials::ClientID,
                         "请设置环境变量 VELORA_USER_CLIENT_ID 或先登录");
}

Result<velora::OrgClient> getOrgClient(const cli::Command& cmd) {
  const std::string orgId = cmd.flagString("org-id");
  const std::int64_t mountId = cmd.flagInt64("mount-id");
  // Either --org-id or a positive --mount-id selects automatic binding; otherwise explicit or
  // last-bound credentials are used.
  auto entry = !orgId.empty() || mountId > 0 ? automaticBinding(orgId, mountId, cmd.flagString("title"))
                                             : explicitCredentials(cmd);
  if (!entry) return fail(entry.error());
  return velora::newOrgClient(entry->OrgClientID, entry->OrgClientSecret, velora::getAPIHost());
}

}  // namespace lvc::app
