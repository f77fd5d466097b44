#pragma once
// What the transport does with a request before it goes out, set once per run: send it; describe it
// and stop (a dry run); or refuse it (mock mode, which has no data to answer with yet). Every HTTP
// client of the service clients asks here, so no request escapes either mode.
#include <cstddef>
#include <string>

#include "errors/err.hpp"
#include "velora/http_client.hpp"
#include "velora/params.hpp"

namespace lvc::velora {

enum class RequestGate { Send, Describe, Refuse };

void setRequestGate(RequestGate gate);
RequestGate requestGate();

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
Status checkRequestGate(const HttpRequest& request);
const RequestStop* findRequestStop(const Err& err);

}  // namespace lvc::velora
