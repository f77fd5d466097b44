#pragma once
// The token endpoint: password login and refresh, signed with the user client's credentials. The
// device description travels with each request; callers take it from device::Params and device::Collect.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "errors/err.hpp"
#include "json/record.hpp"
#include "velora/api/clients.hpp"
#include "velora/transport/params.hpp"

namespace lvc::velora {

inline constexpr const char* kTokenEndpoint = "/m-api/oauth2/token2";

struct TokenResponse {
  std::string AccessToken;
  std::int64_t ExpiresIn = 0;  // seconds
  std::string RefreshToken;
  std::int64_t RefreshExpiresIn = 0;  // seconds
  std::int64_t DeviceCount = 0;
  std::string Error;
  std::string ErrorDesc;
};

const json::RecordSpec& tokenResponseSpec();
// The record as printed: declared order; device_count, error and error_description left out when empty.
nlohmann::ordered_json tokenResponseRecord(const TokenResponse& response);

// POSTs client_id, grant_type and dateline, overlaid by the caller's parameters, signed. Failures:
// "请求失败: ..." (no answer), "读取响应失败: ..." (answer cut short), "解析响应失败: ..." (not the record),
// "<error>: <error_description>" for an OAuth error answer, or the service error of an answer that
// carries only a non-zero error_code. The HTTP status is not judged.
Result<TokenResponse> requestToken(AuthClient& client, const std::string& grantType, const ParamMap& params);

// The password travels as its lower-case hex MD5; deviceParams is device::params(client.ClientID).
Result<TokenResponse> loginByPassword(AuthClient& client, const std::string& username, std::string_view password,
                                      const ParamMap& deviceParams);
// machineId (device::collect().machineId) is sent as "device" when not empty.
Result<TokenResponse> refreshToken(AuthClient& client, const std::string& refreshToken, const std::string& machineId);

}  // namespace lvc::velora
