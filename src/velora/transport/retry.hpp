#pragma once
// Another attempt for requests that failed for a passing reason: the connection refused or reset, a
// time-out or stall, an HTTP 5xx or 429 answer. Waits grow exponentially with jitter; a Retry-After in
// seconds is honoured. Validation and auth answers are never retried here.
#include <chrono>
#include <functional>
#include <string>

#include "errors/err.hpp"
#include "velora/transport/http_request.hpp"

namespace lvc::velora {

struct RetryPolicy {
  int attempts = 0;  // after the first; 0: one attempt only
  std::chrono::milliseconds firstWait{500};
  std::chrono::milliseconds longestWait{30000};
};

// A transport failure worth another attempt; its text is the failure's.
class TransientFailure final : public ErrorNode {
 public:
  explicit TransientFailure(std::string text) : text_(std::move(text)) {}
  std::string text() const override { return text_; }

 private:
  std::string text_;
};
Err transientFailure(std::string text);

bool isTransient(const Err& e);
bool isTransientStatus(long status);

// The wait before attempt number `retry` (1 for the first retry): about firstWait doubled each time,
// at most longestWait, with up to a quarter taken off at random so that workers do not retry in step.
// A Retry-After answer in seconds replaces it (kept under ten minutes).
std::chrono::milliseconds retryWait(const RetryPolicy& policy, int retry, const std::string& retryAfter = {});

// Sleeps for wait in short steps; false when cancelled meanwhile.
bool sleepUnlessCancelled(std::chrono::milliseconds wait, const std::function<bool()>& cancelled);

// Calls attempt until it succeeds with an answer that is not transient, fails for a reason that is not
// transient, or the policy's attempts are used up; the last outcome is returned.
Result<HttpResponse> withRetries(const RetryPolicy& policy, const std::function<bool()>& cancelled,
                                 const std::function<Result<HttpResponse>()>& attempt);

}  // namespace lvc::velora
