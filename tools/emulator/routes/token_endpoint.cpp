// The token endpoint: password login and refresh, answering with a token pair or an OAuth error.
#include <nlohmann/json.hpp>

#include "emulator/digest.hpp"
#include "emulator/routes.hpp"

namespace lvc::emulator {

namespace {

// The token pair and both lifetimes are answered as issued.
Answer pair_answer(const IssuedTokens& t) {
  return json_answer({{"access_token", t.access_token},
                      {"expires_in", t.expires_in},
                      {"refresh_token", t.refresh_token},
                      {"refresh_expires_in", t.refresh_expires_in}});
}

Answer missing(const char* name) {
  // An absent parameter is an OAuth invalid_request with HTTP 400.
  return oauth_error("invalid_request", code::kBadParam, std::string(name) + " required", 400);
}

Answer password_grant(const Call& call) {
  const std::string username = call.text("username");
  const std::string password = call.text("password");
  if (username.empty()) return missing("username");
  if (password.empty()) return missing("password");
  const auto& accounts = call.state.config.accounts;
  auto it = accounts.find(username);
  // The stored password is compared through its MD5 hex, so the client sends the hash, not the
  // password. An unknown user and a wrong password give the same answer.
  if (it == accounts.end() || md5_hex(it->second.password) != password) {
    return oauth_error("invalid_grant", code::kLoginFailed, "invalid username or password", 400);
  }
  return pair_answer(call.state.tokens.issue(it->second.member));
}

Answer refresh_grant(const Call& call) {
  const std::string refresh_token = call.text("refresh_token");
  if (refresh_token.empty()) return missing("refresh_token");
  // refresh gives nothing for a token it does not accept, and every such case gets the same
  // invalid_grant answer.
  auto pair = call.state.tokens.refresh(refresh_token);
  if (!pair) return oauth_error("invalid_grant", code::kRefreshInvalid, "invalid refresh token", 400);
  return pair_answer(*pair);
}

Answer token(const Call& call) {
  const std::string grant = call.text("grant_type");
  if (grant == "password") return password_grant(call);
  if (grant == "refresh_token") return refresh_grant(call);
  // The two known grant types are tested first; an empty value is reported as missing, and any
  // other value is unsupported.
  if (grant.empty()) return missing("grant_type");
  return oauth_error("unsupported_grant_type", code::kBadParam, "unsupported grant_type: " + grant, 400);
}

}  // namespace

// One handler serves both grant types on the single token path.
void add_token_endpoint(RouteTable& table) { table["/m-api/oauth2/token2"] = token; }

}  // namespace lvc::emulator
