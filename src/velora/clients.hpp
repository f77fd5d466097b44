#pragma once
// The four client records and the request path of each API family: signing, sending, logging, and the
// one refresh-and-retry of the personal family.
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "errors/err.hpp"
#include "velora/http_client.hpp"
#include "velora/params.hpp"

namespace lvc::velora {

// How long a client waits: no overall limit unless given, bounded connects and stalls (the stall limit
// from kStallTimeoutVariable when set), and the run's cancellation. The run sets the cancellation probe
// once at start.
inline constexpr const char* kStallTimeoutVariable = "LVC_STALL_TIMEOUT";
void setCancellationProbe(std::function<bool()> probe);
HttpOptions defaultHttpOptions();

// Called with the access token the service has just rejected; answers the token to retry with.
using TokenRefresher = std::function<Result<std::string>(const std::string& rejected)>;

struct Client {
  std::string ClientID;
  std::string ClientSecret;
  std::shared_ptr<HttpClient> HTTPClient;
  std::string BaseURL;

  Result<std::string> doRequest(const std::string& path, const ParamMap& params);
  Result<std::string> doSignedRequest(const std::string& path, ParamMap params);
};

struct OrgClient {
  std::string OrgClientID;
  std::string OrgClientSecret;
  std::shared_ptr<HttpClient> HTTPClient;
  std::string BaseURL;

  Result<std::string> doOrgSignedRequest(const std::string& path, ParamMap params);
  // For write operations that answer a free-form object: empty values dropped, service errors checked.
  Result<nlohmann::ordered_json> doOrgAction(const std::string& path, const ParamMap& params);
};

struct UserClient {
  std::string AccessToken;
  std::string BearerToken;
  std::shared_ptr<HttpClient> HTTPClient;
  std::string BaseURL;
  TokenRefresher Refresher;

  Result<std::string> doUserRequest(const std::string& path, const ParamMap& params, const std::string& secret);
  Result<std::string> doSignedUserGet(const std::string& path, const ParamMap& params);
  Result<std::string> doUserPostRequest(const std::string& path, const ParamMap& params, const std::string& secret);
  Result<std::string> doSignedUserPost(const std::string& path, const ParamMap& params);
};

struct AuthClient {
  std::string ClientID;
  std::string ClientSecret;
  std::shared_ptr<HttpClient> HTTPClient;
  std::string BaseURL;

  std::string sign(const ParamMap& params) const;
};

Client newClient(std::string clientId, std::string secret, std::string baseURL);
OrgClient newOrgClient(std::string orgClientId, std::string secret, std::string baseURL);
UserClient newUserClient(std::string accessToken, std::string baseURL);
UserClient newBearerTokenUserClient(std::string bearerToken, std::string baseURL);
// The token endpoint's client has an overall limit of 30 seconds per exchange.
AuthClient newAuthClient(std::string clientId, std::string secret, std::string baseURL);

ParamMap cloneParams(const ParamMap& params);

}  // namespace lvc::velora
