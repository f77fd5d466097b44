/*
 * Sends requests for three client kinds: the app client, the org client with its own signature,
 * and the user client, which signs with a token or uses a bearer header. Every send goes through
 * exchange, which logs redacted parameters, rejects unusable addresses, sends, and logs the
 * redacted reply without judging its status. A user request answered as token-invalid is renewed
 * once through the shared AccessToken, whose renew serialises refreshes. Each factory gives its
 * client its own HttpClient.
 */
#include "velora/api/clients.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "errors/error.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "logging/logger.hpp"
#include "text/text.hpp"
#include "velora/api/api_error.hpp"
#include "velora/api/form.hpp"
#include "velora/api/signing.hpp"
#include "velora/transport/redaction.hpp"

namespace lvc::velora {
namespace {

std::string paramsText(const ParamMap& params) {
  nlohmann::ordered_json obj = nlohmann::ordered_json::object();
  for (const auto& [k, v] : redactParams(params)) obj[k] = v;
  // Our writer, not dump(): parameter values may hold invalid UTF-8, which must not throw.
  return json::encode(obj, {.indent = 0, .escapeHTML = false, .trailingNewline = false});
}

struct Exchange {
  const char* requestMessage;
  const char* responseMessage;
  std::vector<logging::Attr> identity;  // extra request attributes, e.g. the client id
};

Err transportError(Err cause) {
  // Transport failures are marked retryable and keep the original error as their cause.
  return errors::newAPI("request failed: " + errorText(cause), {errors::withRetryable(true), errors::withCause(cause)});
}

// The scheme as a URL parser reads it: a letter, then letters, digits, "+", "-" or ".", up to ":".
std::string schemeOf(std::string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    if (std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'))) continue;
    if (c != ':' || i == 0) return "";
    return text::lower(url.substr(0, i));
  }
  return "";
}

// A malformed address (control characters, a bad port) cannot become a request at all. An address
// without http or https fails like a transport error instead of going out as guessed plain HTTP.
Err checkTarget(const HttpRequest& req) {
  std::string scheme = schemeOf(req.url);
  if (scheme != "http" && scheme != "https") {
    std::string method = req.method == "POST" ? "Post" : "Get";
    // Query and fragment are cut from the message, so parameters carried in the URL do not reach
    // the error text.
    std::string shown = req.url.substr(0, req.url.find_first_of("?#"));
    return transportError(plainError(method + " \"" + shown + "\": unsupported protocol scheme \"" + scheme + "\""));
  }
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return plainError("failed to create request: out of memory");
  // CURLU_ALLOW_SPACE lets a space pass libcurl's parse. The parsed handle serves only as a check
  // and is discarded; the request keeps its own url text.
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, req.url.c_str(), CURLU_ALLOW_SPACE);
  // Parse failures are plain errors rather than transportError, so they are not marked retryable.
  if (rc != CURLUE_OK) return plainError(std::string("failed to create request: ") + curl_url_strerror(rc));
  return nullptr;
}

// Sends one request and reads the whole body, whatever the status; the status is logged, never judged.
Result<std::string> exchange(HttpClient& http, HttpRequest req, const std::string& path, const ParamMap& params,
                             const Exchange& ex) {
  std::vector<logging::Attr> attrs{{"endpoint", path}};
  attrs.insert(attrs.end(), ex.identity.begin(), ex.identity.end());
  attrs.push_back({"params", paramsText(params)});
  // The request is logged before the address check, so a rejected address still appears in the
  // debug log.
  logging::debug(ex.requestMessage, std::move(attrs));
  if (Err e = checkTarget(req)) return fail(e);
  auto resp = http.send(req);
  if (!resp) return fail(transportError(resp.error()));
  // Reached for any HTTP status; error statuses return their body like successes, for callers to
  // judge.
  logging::debug(ex.responseMessage, {{"endpoint", path},
                                      {"status_code", static_cast<std::int64_t>(resp->status)},
                                      {"body", redactBody(resp->body)}});
  return std::move(resp->body);
}

HttpRequest formPost(const std::string& url, const ParamMap& params) {
  return {"POST", url, {{"Content-Type", "application/x-www-form-urlencoded"}}, formEncode(params)};
}

ParamMap withUserSignature(const ParamMap& params, const std::string& token, const std::string& secret) {
  // The token goes in before signing so the signature covers it; the caller's map is left
  // unchanged.
  ParamMap copy = cloneParams(params);
  copy["token"] = token;
  copy["sign"] = userSign(copy, secret);
  return copy;
}

using Sender = std::function<Result<std::string>(const ParamMap&)>;

// Refreshes the access token once when the service says it expired, and repeats the request with it.
Result<std::string> retryOnTokenInvalid(UserClient& c, std::string body, const std::string& used, const ParamMap& params,
                                        const std::string& secret, const Sender& send) {
  // Passes the body through unchanged for a client without an AccessToken, for one that cannot
  // renew, and for any answer that is not the token-invalid one.
  if (!c.Token || !c.Token->canRenew() || !isTokenInvalidResponse(body)) return body;
  // used is the token the failed request carried; renew compares it with the current token to
  // avoid a second refresh.
  auto fresh = c.Token->renew(used);
  // An empty token counts as a failed refresh, and the original token-invalid body is returned as
  // the result.
  if (!fresh || fresh->empty()) {
    std::vector<logging::Attr> attrs;
    if (!fresh) attrs.push_back({"error", errorText(fresh.error())});
    logging::debug("velora token refresh failed", std::move(attrs));
    return body;
  }
  // The request is retried once with the original parameters re-signed. The second answer is
  // returned as it is, even if it is token-invalid again.
  return send(withUserSignature(params, *fresh, secret));
}

}  // namespace

std::string AccessToken::current() const {
  // mu_ guards token_ alone, so readers never wait on a refresher_ call running under renewMu_.
  std::lock_guard lock(mu_);
  return token_;
}

Result<std::string> AccessToken::renew(const std::string& rejected) {
  // Held across both the check and the refresh, so only one refresher_ call runs at a time for
  // this token.
  std::lock_guard single(renewMu_);
  if (std::string now = current(); now != rejected) return now;  // another thread has just refreshed
  auto fresh = refresher_(rejected);
  // A failed or empty refresh leaves the stored token as it was, but the result is still returned
  // to the caller.
  if (fresh && !fresh->empty()) {
    std::lock_guard lock(mu_);
    token_ = *fresh;
  }
  return fresh;
}

ParamMap cloneParams(const ParamMap& params) { return params; }

Result<std::string> Client::doRequest(const std::string& path, const ParamMap& params) {
  return exchange(*HTTPClient, formPost(BaseURL + path, params), path, params,
                  {"velora API request", "velora API response", {{"client_id", ClientID}}});
}

Result<std::string> Client::doSignedRequest(const std::string& path, ParamMap params) {
  buildSignedParams(params, ClientID, ClientSecret);
  return doRequest(path, params);
}

Result<std::string> OrgClient::doOrgSignedRequest(const std::string& path, ParamMap params) {
  buildOrgSignedParams(params, OrgClientID, OrgClientSecret);
  return exchange(*HTTPClient, formPost(BaseURL + path, params), path, params,
                  {"velora org API request", "velora org API response", {{"org_client_id", OrgClientID}}});
}

Result<nlohmann::ordered_json> OrgClient::doOrgAction(const std::string& path, const ParamMap& params) {
  // Empty values are dropped before signing, so the signed set and the sent form hold the same
  // parameters.
  ParamMap nonEmpty;
  for (const auto& [k, v] : params) {
    if (!v.empty()) nonEmpty[k] = v;
  }
  auto body = doOrgSignedRequest(path, std::move(nonEmpty));
  if (!body) return fail(body.error());
  // A body with a non-zero error_code becomes a service error before the generic decode.
  if (Err e = checkAPIError(*body)) return fail(e);
  // A generic object prints its members in key order; null stays null.
  auto obj = json::decodeValue({"", json::FieldKind::Object}, *body);
  if (obj) return std::move(*obj);
  std::string text = "failed to parse response: " + obj.error() + ", body: " + *body;
  return fail(wrapWithText(std::move(text), plainError(obj.error())));
}

Result<std::string> UserClient::sendUserGet(const std::string& path, const ParamMap& params) {
  HttpRequest req{"GET", BaseURL + path + "?" + formEncode(params), {}, {}};
  if (!BearerToken.empty()) {
    // With a bearer token these headers replace any others, and doUserRequest sends the parameters
    // unsigned.
    req.headers = {{"Authorization", "Bearer " + BearerToken}, {"X-Auth-Type", "mcp"}};
  }
  return exchange(*HTTPClient, std::move(req), path, params, {"velora user API request", "velora user API response", {}});
}

Result<std::string> UserClient::sendUserPost(const std::string& path, const ParamMap& params) {
  return exchange(*HTTPClient, formPost(BaseURL + path, params), path, params,
                  {"velora user API POST request", "velora user API POST response", {}});
}

Result<std::string> UserClient::doUserRequest(const std::string& path, const ParamMap& params,
                                              const std::string& secret) {
  const std::string token = accessToken();
  // A bearer client sends params unsigned. newBearerTokenUserClient gives it a null Token, so
  // retryOnTokenInvalid returns its body untouched.
  ParamMap first = BearerToken.empty() ? withUserSignature(params, token, secret) : cloneParams(params);
  auto body = sendUserGet(path, first);
  if (!body) return body;
  return retryOnTokenInvalid(*this, std::move(*body), token, params, secret,
                             [&](const ParamMap& p) { return sendUserGet(path, p); });
}

Result<std::string> UserClient::doUserPostRequest(const std::string& path, const ParamMap& params,
                                                  const std::string& secret) {
  // Unlike the GET path, the POST path always signs, whether or not BearerToken is set.
  const std::string token = accessToken();
  auto body = sendUserPost(path, withUserSignature(params, token, secret));
  if (!body) return body;
  return retryOnTokenInvalid(*this, std::move(*body), token, params, secret,
                             [&](const ParamMap& p) { return sendUserPost(path, p); });
}

std::string AuthClient::sign(const ParamMap& params) const { return authSign(params, ClientSecret); }

Client newClient(std::string clientId, std::string secret, std::string baseURL, const HttpOptions& http) {
  return {std::move(clientId), std::move(secret), std::make_shared<HttpClient>(http), std::move(baseURL)};
}

OrgClient newOrgClient(std::string orgClientId, std::string secret, std::string baseURL, const HttpOptions& http) {
  return {std::move(orgClientId), std::move(secret), std::make_shared<HttpClient>(http), std::move(baseURL)};
}

UserClient newUserClient(std::string accessToken, std::string baseURL, const HttpOptions& http,
                         TokenRefresher refresher) {
  // An empty BearerToken makes doUserRequest take the signing path.
  return {std::make_shared<AccessToken>(std::move(accessToken), std::move(refresher)), "",
          std::make_shared<HttpClient>(http), std::move(baseURL)};
}

UserClient newBearerTokenUserClient(std::string bearerToken, std::string baseURL, const HttpOptions& http) {
  return {nullptr, std::move(bearerToken), std::make_shared<HttpClient>(http), std::move(baseURL)};
}

AuthClient newAuthClient(std::string clientId, std::string secret, std::string baseURL, HttpOptions http) {
  // The caller's options are taken by value, and only the total timeout is set, to 30 seconds, for
  // token calls.
  http.totalTimeout = std::chrono::seconds(30);
  return {std::move(clientId), std::move(secret), std::make_shared<HttpClient>(std::move(http)), std::move(baseURL)};
}

}  // namespace lvc::velora
