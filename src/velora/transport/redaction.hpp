#pragma once
// The redacted copies of bodies and parameters that debug logs show.
#include <cstddef>
#include <string>
#include <string_view>

#include "velora/transport/params.hpp"

namespace lvc::velora {

// Names of secrets: "sign", and any name holding password, secret or token (ASCII case ignored).
bool isSecretName(std::string_view name);

// Debug records keep this much of a body at most.
inline constexpr std::size_t kLoggedBodyLimit = 64 * 1024;
// Secret values (credentials, tokens, signatures) replaced for logging, and addresses (http:// and
// https:// values) cut to their displayAddress form, without query or user info; the body at any depth
// of its JSON, compact and in member order; a body that is not JSON is returned unchanged. Of a body larger than
// kLoggedBodyLimit only a prefix is kept, redacted the same way (its secrets may start but not end in
// it), followed by "... [cut: <size> bytes in all]".
std::string redactBody(std::string_view body);
// For token endpoint answers: a body that is not JSON may be anything (a proxy echoing the form, say)
// and is replaced as a whole.
std::string redactTokenBody(std::string_view body);
ParamMap redactParams(const ParamMap& params);

}  // namespace lvc::velora
