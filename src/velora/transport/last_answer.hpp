#pragma once
// What the last exchange of this thread came to: the server's answer (status, Retry-After, the ids the
// service marks it with) or none at all. A failed command is described from what its own thread last
// heard, so errors need not carry every detail of the exchange that caused them.
#include <optional>
#include <string>
#include <string_view>

namespace lvc::velora {

struct LastAnswer {
  std::string path;  // of the request, without query
  long status = 0;   // 0: no complete answer arrived
  std::string retryAfter;
  std::string requestId;
  std::string traceId;
};

void noteLastAnswer(LastAnswer answer);
std::optional<LastAnswer> lastAnswer();
void forgetLastAnswer();
// The path of an address: what follows the authority, up to the query or fragment.
std::string urlPath(std::string_view url);

}  // namespace lvc::velora
