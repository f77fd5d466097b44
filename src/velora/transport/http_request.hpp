#pragma once
// The plain records of an HTTP exchange, apart from the client that sends them.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lvc::velora {

// What the transport does with a request before it goes out: send it; describe it and stop (a dry run);
// or refuse it (mock mode, which has no data to answer with yet).
enum class RequestGate { Send, Describe, Refuse };

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpResponse {
  long status = 0;
  std::string body;  // decoded (no content encoding); empty when streamed into a sink
  std::int64_t contentLength = -1;  // as announced by the answer; -1 when it announced none
  // The final answer's header fields, names in lower case (the last one wins for a repeated name).
  std::map<std::string, std::string> headers;

  // The field's value, or empty; name in any letter case.
  std::string header(std::string_view name) const;
};

// What is known of an answer when its body starts to arrive.
struct ResponseHead {
  long status = 0;
  std::int64_t contentLength = -1;
};

}  // namespace lvc::velora
