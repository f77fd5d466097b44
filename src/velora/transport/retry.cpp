/*
 * Runs an attempt again while its outcome is transient (an HTTP 429 or 5xx status, or an error
 * carrying TransientFailure), sleeping between attempts in cancellable steps. The wait comes from
 * Retry-After when that is whole seconds, else from doubling backoff with jitter.
 */
#include "velora/transport/retry.hpp"

#include <algorithm>
#include <charconv>
#include <random>
#include <thread>

#include "logging/logger.hpp"

namespace lvc::velora {

using std::chrono::milliseconds;

Err transientFailure(std::string text) { return std::make_shared<const TransientFailure>(std::move(text)); }

bool isTransient(const Err& e) { return findError<TransientFailure>(e) != nullptr; }

bool isTransientStatus(long status) { return status == 429 || (status >= 500 && status <= 599); }

milliseconds retryWait(const RetryPolicy& policy, int retry, const std::string& retryAfter) {
  long long seconds = 0;
  const auto* end = retryAfter.data() + retryAfter.size();
  // Only a whole, non-negative number of seconds is taken; an HTTP date or "-5" falls through to
  // backoff, and "900" is capped to 600000 ms.
  if (auto [p, ec] = std::from_chars(retryAfter.data(), end, seconds); ec == std::errc() && p == end && seconds >= 0) {
    return milliseconds(std::min<long long>(seconds, 600) * 1000);
  }
  milliseconds wait = policy.firstWait;
  // With firstWait 500 and retry 3 the loop doubles twice to 2000 ms; jitter then takes off up to
  // 500, giving 1500 to 2000 ms.
  for (int i = 1; i < retry && wait < policy.longestWait; ++i) wait *= 2;
  wait = std::min(wait, policy.longestWait);
  thread_local std::minstd_rand random(std::random_device{}());
  const auto jitter = std::uniform_int_distribution<long long>(0, wait.count() / 4)(random);
  return wait - milliseconds(jitter);
}

bool sleepUnlessCancelled(milliseconds wait, const std::function<bool()>& cancelled) {
  const auto until = std::chrono::steady_clock::now() + wait;
  // Wakes at least every 50 ms to poll cancelled; a zero wait skips the loop but still checks
  // once.
  for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
    if (cancelled && cancelled()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, milliseconds(50)));
  }
  return !(cancelled && cancelled());
}

Result<HttpResponse> withRetries(const RetryPolicy& policy, const std::function<bool()>& cancelled,
                                 const std::function<Result<HttpResponse>()>& attempt) {
  for (int retry = 1;; ++retry) {
    auto response = attempt();
    const bool transient = response ? isTransientStatus(response->status) : isTransient(response.error());
    // retry counts attempts made, so attempts = 2 allows three calls, and the third returns
    // whatever it got.
    if (!transient || retry > policy.attempts) return response;
    const milliseconds wait = retryWait(policy, retry, response ? response->header("Retry-After") : std::string());
    logging::debug("retrying request", {{"attempt", static_cast<std::int64_t>(retry + 1)},
                                         {"wait_ms", static_cast<std::int64_t>(wait.count())},
                                         {"reason", response ? "HTTP " + std::to_string(response->status)
                                                             : errorText(response.error())}});
    // Cancellation hands back the last transient outcome rather than a new error.
    if (!sleepUnlessCancelled(wait, cancelled)) return response;
  }
}

}  // namespace lvc::velora
