#pragma once
// Request signatures (HMAC-SHA1 over the sorted non-empty parameter values), the API base address and the
// single-sign-on link.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/err.hpp"
#include "velora/transport/params.hpp"

namespace lvc::velora {

// Shown by the config listing as the VELORA_API_HOST default; keep the two in step.
inline constexpr const char* kDefaultAPIHostName = "api.velora-box.cn";

// Seconds since the Unix epoch; tests replace it to pin dateline and t.
extern std::function<std::int64_t()> unixNow;
// Fills the buffer from the cryptographic random source; tests replace it to pin or fail the nonce.
extern std::function<Status(std::span<unsigned char>)> randomSource;

// Base64 HMAC-SHA1 keyed with secret over the non-empty values of the names not excluded ("sign" always
// is), in name order, joined by line feeds.
std::string sign(const ParamMap& params, std::string_view secret, const std::vector<std::string>& extraExcluded = {});

// Sets dateline (always), client_id (only when absent and clientId is not empty) and sign; filehash and
// filesize travel unsigned.
ParamMap& buildSignedParams(ParamMap& params, const std::string& clientId, const std::string& clientSecret);
// The same for the library file API, with org_client_id.
ParamMap& buildOrgSignedParams(ParamMap& params, const std::string& orgClientId, const std::string& orgClientSecret);

// Personal API and token endpoint signatures: nothing is left out, callers sign before setting "sign".
std::string userSign(const ParamMap& params, std::string_view secret);
std::string authSign(const ParamMap& params, std::string_view clientSecret);

// A random unsigned 64-bit number in decimal, no leading zeros.
Result<std::string> randomNonce();

// "<apiHost>/account/sso?token=..&url=..&n=..&t=..&s=.." signed with the user client secret.
Result<std::string> buildSSOURL(const std::string& apiHost, const std::string& accessToken,
                                const std::string& targetURL, std::string_view userSecret);

// The API base address for a configured host (VELORA_API_HOST): "https://" added unless it already
// starts with "http"; the default host when empty.
std::string apiHostFrom(std::string_view configured);

}  // namespace lvc::velora
