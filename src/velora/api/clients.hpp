#pragma once
// The four client records and the request path of each API family: signing, sending, logging, and the
// one refresh-and-retry of the personal family.
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "errors/err.hpp"
#include "velora/transport/http_client.hpp"
#include "velora/transport/params.hpp"

namespace lvc::velora {

// Called with the access token the service has just rejected; answers the token to retry with.
using TokenRefresher = std::function<Result<std::string>(const std::string& rejected)>;

// The access token of a personal client, shared by its copies on any thread. Any number of threads that
// meet the same rejected token cause one refresh: the others wait for it and take its token.
class AccessToken {
 public:
  AccessToken(std::string token, TokenRefresher refresher)
      : token_(std::move(token)), refresher_(std::move(refresher)) {}
  std::string current() const;
  bool canRenew() const { return static_cast<bool>(refresher_); }
  // The token to repeat a request with after `rejected` was refused.
  Result<std::string> renew(const std::string& rejected);

 private:
  mutable std::mutex mu_;  // guards token_
  std::mutex renewMu_;     // one refresh in flight
  std::string token_;
  TokenRefresher refresher_;
};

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
  std::shared_ptr<AccessToken> Token;
  std::string BearerToken;
  std::shared_ptr<HttpClient> HTTPClient;
  std::string BaseURL;

  std::string accessToken() const { return Token ? Token->current() : std::string(); }

  // Sign params with the access token (or send them under the bearer token) and retry once with a
  // refreshed token when the service rejects it.
  Result<std::string> doUserRequest(const std::string& path, const ParamMap& params, const std::string& secret);
  Result<std::string> doUserPostRequest(const std::string& path, const ParamMap& params, const std::string& secret);
  // Send params exactly as given, already signed by the caller.
  Result<std::string> sendUserGet(const std::string& path, const ParamMap& params);
  Result<std::string> sendUserPost(const std::string& path, const ParamMap& params);
};

struct AuthClient {
  std::string ClientID;
  std::string ClientSecret;
  std::shared_ptr<HttpClient> HTTPClient;
  std::string BaseURL;

  std::string sign(const ParamMap& params) const;
};

// Each client sends through an HTTP client made with the options given (the run's limits, gate,
// cancellation and connection pool).
Client newClient(std::string clientId, std::string secret, std::string baseURL, const HttpOptions& http);
OrgClient newOrgClient(std::string orgClientId, std::string secret, std::string baseURL, const HttpOptions& http);
UserClient newUserClient(std::string accessToken, std::string baseURL, const HttpOptions& http,
                         TokenRefresher refresher = nullptr);
UserClient newBearerTokenUserClient(std::string bearerToken, std::string baseURL, const HttpOptions& http);
// The token endpoint's client has an overall limit of 30 seconds per exchange.
AuthClient newAuthClient(std::string clientId, std::string secret, std::string baseURL, HttpOptions http);

ParamMap cloneParams(const ParamMap& params);

}  // namespace lvc::velora
