/*
 * Builds request signatures by joining the non-empty parameter values, minus excluded names, with
 * line feeds, then taking HMAC-SHA1 of that text and encoding it as Base64. The client-id and
 * org-client-id builders stamp dateline and the identity parameter before signing, so both are
 * covered by the signature. The user and token signers exclude nothing. The SSO link signs token,
 * url, nonce and time, then writes each value query-escaped. Time and randomness are read through
 * the replaceable unixNow and randomSource at every call.
 */
#include "velora/api/signing.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "velora/api/query_escape.hpp"

namespace lvc::velora {
namespace {

// Names no signature ever covers, whatever the family.
const std::vector<std::string> kAlwaysExcluded = {"sign"};
// Upload metadata travels on the wire but stays out of the enterprise and library signatures.
const std::vector<std::string> kUnsignedUploadFields = {"filehash", "filesize"};

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string canonicalText(const ParamMap& params, const std::vector<std::string>& excluded) {
  std::string text;
  bool first = true;
  // Values are joined in the map's own order. An empty value is skipped entirely, so {a:"1", b:"",
  // c:"3"} gives "1\n3" and adds no blank line.
  for (const auto& [name, value] : params) {
    if (value.empty() || contains(excluded, name)) continue;
    if (!first) text += '\n';
    text += value;
    first = false;
  }
  return text;
}

std::string hmacSha1Base64(std::string_view key, std::string_view data) {
  static const unsigned char kNoKey = 0;
  // A non-null pointer is passed even for an empty key. The length stays 0, so that byte is never
  // part of the key.
  const void* keyBytes = key.empty() ? &kNoKey : static_cast<const void*>(key.data());
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int macLen = 0;
  HMAC(EVP_sha1(), keyBytes, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), mac.data(), &macLen);
  // Sized for the Base64 of the largest digest plus the terminator EVP_EncodeBlock writes. A SHA-1
  // MAC of 20 bytes encodes to 4*((20+2)/3) = 28 characters.
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> out{};
  int outLen = EVP_EncodeBlock(out.data(), mac.data(), static_cast<int>(macLen));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(outLen));
}

// Signs everything except "sign", filehash and filesize after fixing dateline and the identity parameter.
ParamMap& signWithIdentity(ParamMap& params, const char* idName, const std::string& id, const std::string& secret) {
  // Dateline is overwritten on every call, so a reused map always carries the current time.
  params["dateline"] = std::to_string(unixNow());
  if (!params.contains(idName) && !id.empty()) params[idName] = id;
  // The signature is computed last, after dateline and the identity parameter are in place.
  params["sign"] = sign(params, secret, kUnsignedUploadFields);
  return params;
}

std::int64_t realUnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Status opensslRandom(std::span<unsigned char> buf) {
  // A null Status means success.
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) == 1) return nullptr;
  unsigned long code = ERR_get_error();
  // When OpenSSL queued no error code, a fixed message stands in.
  if (code == 0) return plainError("random source unavailable");
  std::array<char, 256> text{};
  // Longer OpenSSL messages are truncated to fit the 256-byte buffer.
  ERR_error_string_n(code, text.data(), text.size());
  return plainError(text.data());
}

}  // namespace

std::function<std::int64_t()> unixNow = realUnixNow;
std::function<Status(std::span<unsigned char>)> randomSource = opensslRandom;

std::string sign(const ParamMap& params, std::string_view secret, const std::vector<std::string>& extraExcluded) {
  // "sign" is always excluded, and the caller's names are appended to it.
  std::vector<std::string> excluded = kAlwaysExcluded;
  excluded.insert(excluded.end(), extraExcluded.begin(), extraExcluded.end());
  return hmacSha1Base64(secret, canonicalText(params, excluded));
}

ParamMap& buildSignedParams(ParamMap& params, const std::string& clientId, const std::string& clientSecret) {
  return signWithIdentity(params, "client_id", clientId, clientSecret);
}

ParamMap& buildOrgSignedParams(ParamMap& params, const std::string& orgClientId, const std::string& orgClientSecret) {
  return signWithIdentity(params, "org_client_id", orgClientId, orgClientSecret);
}

std::string userSign(const ParamMap& params, std::string_view secret) {
  return hmacSha1Base64(secret, canonicalText(params, {}));
}

std::string authSign(const ParamMap& params, std::string_view clientSecret) {
  return hmacSha1Base64(clientSecret, canonicalText(params, {}));
}

Result<std::string> randomNonce() {
  std::array<unsigned char, 8> bytes{};
  if (Err e = randomSource(bytes)) return fail(wrapError("failed to generate nonce", e));
  std::uint64_t value = 0;
  // The bytes are folded big-endian: bytes 00 … 00 01 02 give 258, and the range is 0 to 2^64-1.
  for (unsigned char b : bytes) value = (value << 8) | b;
  return std::to_string(value);
}

Result<std::string> buildSSOURL(const std::string& apiHost, const std::string& accessToken,
                                const std::string& targetURL, std::string_view userSecret) {
  auto nonce = randomNonce();
  if (!nonce) return fail(nonce.error());
  ParamMap params = {{"token", accessToken}, {"url", targetURL}, {"n", *nonce}, {"t", std::to_string(unixNow())}};
  // The default exclusion applies here, so the four query values are signed and "sign" itself is
  // not.
  params["sign"] = sign(params, userSecret);
  return apiHost + "/account/sso?token=" + queryEscape(params["token"]) + "&url=" + queryEscape(params["url"]) +
         "&n=" + queryEscape(params["n"]) + "&t=" + queryEscape(params["t"]) + "&s=" + queryEscape(params["sign"]);
}

std::string apiHostFrom(std::string_view configured) {
  if (configured.empty()) return std::string("https://") + kDefaultAPIHostName;
  if (configured.starts_with("http")) return std::string(configured);
  return "https://" + std::string(configured);
}

}  // namespace lvc::velora
