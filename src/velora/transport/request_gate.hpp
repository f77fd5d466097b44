#pragma once
// The stop of a request held back by its client's gate (HttpOptions::gate). Every HTTP client asks here
// before sending, so no request escapes a dry run or mock mode.
#include <cstddef>
#include <string>

#include "errors/err.hpp"
#include "velora/transport/http_request.hpp"
#include "velora/transport/params.hpp"

namespace lvc::velora {

// The error that stopped a request unsent; callers may wrap it, the run's end finds it in the chain.
class RequestStop final : public ErrorNode {
 public:
  RequestGate gate = RequestGate::Send;
  std::string method;
  std::string url;  // without user info, query or fragment
  ParamMap params;  // query and form body, secrets redacted
  std::size_t otherBodyBytes = 0;  // a body that is not a form (multipart, a file part)
  std::string text() const override;
};

// Null to send; else the RequestStop for this request.
Status checkRequestGate(const HttpRequest& request, RequestGate gate);
const RequestStop* findRequestStop(const Err& err);

}  // namespace lvc::velora
