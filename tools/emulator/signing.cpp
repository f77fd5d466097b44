/*
 * Decides from the request path which credentials a request must carry and checks them.
 * verify_request picks the family with family_of and hands the request to one verifier per family;
 * each reads its parameters through param, so a missing parameter and an empty one count alike.
 * Signatures are recomputed by signature over the names that unsigned_names leaves in, and
 * same_text compares the result with the sent sign. A failed check becomes the service's error
 * answer, in the OAuth shape for the token endpoint. A passed check yields a Caller naming the
 * member or library when the family has one.
 */
#include "emulator/signing.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <optional>

namespace lvc::emulator {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string base64(const unsigned char* data, size_t len) {
  // EVP_EncodeBlock writes 4 characters per started 3-byte group plus a terminating NUL, so a
  // 20-byte SHA-1 MAC needs 4 * 7 + 1 = 29 bytes.
  std::string out(4 * ((len + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(len));
  // The returned count leaves out the NUL, so the resize drops it: 28 characters for the 20-byte
  // MAC.
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string param(const Params& params, const std::string& name) {
  auto it = params.find(name);
  // An absent name yields an empty string, which every check below treats as not sent.
  return it == params.end() ? std::string() : it->second;
}

// Constant-time, as a signature check should be.
bool same_text(const std::string& a, const std::string& b) {
  // Lengths are compared first, so CRYPTO_memcmp only ever runs over two buffers of equal size.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool sign_matches(const Params& params, const std::string& secret, std::string_view path) {
  const std::string sent = param(params, "sign");
  // An empty or missing sign fails at once; otherwise the expected value is recomputed with this
  // path's exclusions and the given secret.
  return !sent.empty() && same_text(sent, signature(params, secret, unsigned_names(path)));
}

Answer sign_error() { return error_answer(code::kSignError, "sign error"); }
Answer token_error() { return error_answer(code::kTokenInvalid, "invalid token"); }

std::expected<Caller, Answer> verify_enterprise(const Config& config, std::string_view path,
                                                const Params& params) {
  const std::string id = param(params, "client_id");
  // The checks run in a fixed order (client id, then signature, then dateline), so a request that
  // is wrong in several ways reports the first; the dateline only has to be present, and its value
  // is not checked.
  if (id.empty() || id != config.client_id) return std::unexpected(error_answer(code::kUnknownClient, "invalid client_id"));
  if (!sign_matches(params, config.client_secret, path)) return std::unexpected(sign_error());
  if (param(params, "dateline").empty()) return std::unexpected(error_answer(code::kDatelineMissing, "dateline required"));
  return Caller{};
}

std::expected<Caller, Answer> verify_library(const Config& config, std::string_view path,
                                             const Params& params) {
  const std::string id = param(params, "org_client_id");
  // The library's own org_client_secret verifies the signature, not a shared secret.
  const Library* lib = id.empty() ? nullptr : config.library_by_client(id);
  if (lib == nullptr) return std::unexpected(error_answer(code::kUnknownClient, "invalid org_client_id"));
  if (!sign_matches(params, lib->org_client_secret, path)) return std::unexpected(sign_error());
  if (param(params, "dateline").empty()) return std::unexpected(error_answer(code::kDatelineMissing, "dateline required"));
  // The caller speaks for the library the lookup found and for no member.
  return Caller{std::nullopt, lib};
}

// Bearer mode is a GET with both headers; it carries no token parameter and no signature.
std::optional<std::string> bearer_token(std::string_view method, const AuthHeaders& headers) {
  constexpr std::string_view kPrefix = "Bearer ";
  // Anything else, such as a POST or a different auth type, falls through to the parameter mode.
  if (method != "GET" || headers.auth_type != "mcp" || !starts_with(headers.authorization, kPrefix)) return std::nullopt;
  // Example: "Bearer abc" yields "abc".
  return headers.authorization.substr(kPrefix.size());
}

std::expected<Caller, Answer> verify_personal(const Config& config, const TokenStore& tokens, std::string_view path,
                                              std::string_view method, const Params& params,
                                              const AuthHeaders& headers) {
  // A bearer request is decided by the token alone; no signature or dateline is looked at.
  if (auto bearer = bearer_token(method, headers)) {
    auto m = tokens.member_of(*bearer);
    if (!m) return std::unexpected(token_error());
    return Caller{std::move(m), nullptr};
  }
  // The token is checked before the signature, so a request with both wrong gets the token error.
  auto m = tokens.member_of(param(params, "token"));
  if (!m) return std::unexpected(token_error());
  // Personal calls are signed with the user client secret, the same one the token endpoint checks.
  if (!sign_matches(params, config.user_client_secret, path)) return std::unexpected(sign_error());
  return Caller{std::move(m), nullptr};
}

// Token requests are signed by the user client over every parameter; errors take the OAuth shape.
std::expected<Caller, Answer> verify_token(const Config& config, std::string_view path, const Params& params) {
  const std::string id = param(params, "client_id");
  if (id.empty() || id != config.user_client_id) {
    // Client and signature failures answer 401 with invalid_client; a missing dateline answers 400
    // with invalid_request.
    return std::unexpected(oauth_error("invalid_client", code::kUnknownClient, "invalid client_id", 401));
  }
  if (!sign_matches(params, config.user_client_secret, path)) {
    return std::unexpected(oauth_error("invalid_client", code::kSignError, "sign error", 401));
  }
  if (param(params, "dateline").empty()) {
    return std::unexpected(oauth_error("invalid_request", code::kDatelineMissing, "dateline required", 400));
  }
  return Caller{};
}

}  // namespace

Family family_of(std::string_view path) {
  // The prefixes do not overlap, and the token path is not below /m-api/1/ or /m-api/2/, so it
  // reaches the exact comparison.
  if (starts_with(path, "/m-open/1/ent/") || starts_with(path, "/m-open/1/org/")) return Family::Enterprise;
  if (starts_with(path, "/m-open/1/file/")) return Family::Library;
  if (starts_with(path, "/m-api/1/") || starts_with(path, "/m-api/2/")) return Family::Personal;
  if (path == "/m-api/oauth2/token2") return Family::Token;
  return Family::Unknown;
}

std::set<std::string> unsigned_names(std::string_view path) {
  const Family family = family_of(path);
  // Token calls and every personal call except create_file sign all parameters; all other paths
  // leave filehash and filesize out.
  if (family == Family::Token || (family == Family::Personal && path != "/m-api/2/file/create_file")) return {};
  return {"filehash", "filesize"};
}

std::string signature(const Params& params, const std::string& secret,
                      const std::set<std::string>& exclude) {
  std::string text;
  bool first = true;
  for (const auto& [name, value] : params) {  // std::map iterates in byte order of the names
    // Only values enter the text, never names; for {a: "1", b: "", c: "3", sign: "x"} the text is
    // "1\n3".
    if (name == "sign" || exclude.contains(name) || value.empty()) continue;
    if (!first) text += '\n';
    text += value;
    first = false;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int len = 0;
  // The MAC covers exactly text.size() bytes with no terminator; len receives the digest size, 20
  // for SHA-1.
  HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac.data(), &len);
  return base64(mac.data(), len);
}

std::expected<Caller, Answer> verify_request(const Config& config, const TokenStore& tokens, std::string_view path,
                                             std::string_view method, const Params& params,
                                             const AuthHeaders& headers) {
  switch (family_of(path)) {
    case Family::Enterprise: return verify_enterprise(config, path, params);
    case Family::Library: return verify_library(config, path, params);
    case Family::Personal: return verify_personal(config, tokens, path, method, params, headers);
    case Family::Token: return verify_token(config, path, params);
    case Family::Unknown: break;
  }
  // Paths outside every family answer 404 before any credential is looked at.
  return std::unexpected(error_answer(code::kUnknownPath, "unknown path", 404));
}

}  // namespace lvc::emulator
