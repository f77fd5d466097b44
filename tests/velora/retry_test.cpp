// Which failures are tried again, how often, and how long the waits are.
#include "velora/transport/retry.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "errors/error.hpp"

namespace lvc::velora {
namespace {

using std::chrono::milliseconds;

// With the default policy, the wait doubles from 500 ms per attempt and jitter takes off up to a
// quarter. So attempt 1 falls in [375, 500] ms, and attempt 3 in [1500, 2000], that is 500 × 2²
// less up to 25%. Attempt 30 is held at the 30000 ms cap, hence [22500, 30000]. Fifty rounds give
// the jitter room to reach its edges.
TEST(RetryWait, DoublesFromHalfASecondWithJitterUpToTheCapAndHonoursRetryAfter) {
  const RetryPolicy policy;
  for (int i = 0; i < 50; ++i) {
    EXPECT_LE(retryWait(policy, 1), milliseconds(500));
    EXPECT_GE(retryWait(policy, 1), milliseconds(375));
    EXPECT_GE(retryWait(policy, 3), milliseconds(1500));
    EXPECT_LE(retryWait(policy, 3), milliseconds(2000));
    EXPECT_LE(retryWait(policy, 30), milliseconds(30000));
    EXPECT_GE(retryWait(policy, 30), milliseconds(22500));
  }
  // A Retry-After of whole seconds replaces the backoff: "3" gives 3000 ms, "0" gives no wait, and
  // "99999" is held at 600000 ms.
  EXPECT_EQ(retryWait(policy, 1, "3"), milliseconds(3000));
  EXPECT_EQ(retryWait(policy, 1, "0"), milliseconds(0));
  EXPECT_EQ(retryWait(policy, 1, "99999"), milliseconds(600000));
  // Negative, non-numeric, date-form and fractional values are ignored, leaving the attempt-1
  // backoff of at most 500 ms.
  for (const char* odd : {"-1", "soon", "Wed, 21 Oct 2015 07:28:00 GMT", "2.5"}) {
    EXPECT_LE(retryWait(policy, 1, odd), milliseconds(500)) << odd;
  }
}

struct Case {
  const char* name;
  std::vector<Result<HttpResponse>> answers;  // in order; the last repeats
  // Counts retries after the first call, so 2 allows three calls and 0 allows one, as the rows
  // below show.
  int attempts;
  std::size_t calls;
  long status;  // of the outcome; 0: an error
};

Result<HttpResponse> status(long code) { return HttpResponse{.status = code}; }

TEST(WithRetries, TriesAgainOnlyWhatMayPassAndAtMostAsOftenAsAllowed) {
  const std::vector<Case> cases = {
      {"5xx then success", {status(503), status(500), status(200)}, 4, 3, 200},
      {"429 counts as passing", {status(429), status(201)}, 4, 2, 201},
      {"attempts used up", {status(502)}, 2, 3, 502},
      {"no retries", {status(500)}, 0, 1, 500},
      {"client error is final", {status(404)}, 4, 1, 404},
      {"reset then success", {fail(transientFailure("connection reset")), status(200)}, 4, 2, 200},
      {"wrapped transient", {fail(wrapError("request failed", transientFailure("timed out"))), status(200)}, 4, 2, 200},
      {"other errors are final", {fail(plainError("context canceled")), status(200)}, 4, 1, 0},
  };
  for (const auto& c : cases) {
    std::size_t calls = 0;
    const RetryPolicy policy{.attempts = c.attempts, .firstWait = milliseconds(1), .longestWait = milliseconds(2)};
    auto outcome = withRetries(policy, {}, [&]() {
      // Clamping the index makes the last answer repeat for every further call.
      const auto& answer = c.answers[std::min(calls, c.answers.size() - 1)];
      ++calls;
      return answer;
    });
    EXPECT_EQ(calls, c.calls) << c.name;
    EXPECT_EQ(outcome ? outcome->status : 0, c.status) << c.name;
  }
}

// The cancel check returns true at once, so the 60 s wait is cut short after one call, and the
// last response, 503, comes back rather than an error.
TEST(WithRetries, CancellationEndsTheWait) {
  std::size_t calls = 0;
  const RetryPolicy policy{.attempts = 5, .firstWait = milliseconds(60000)};
  auto outcome = withRetries(policy, [] { return true; }, [&]() -> Result<HttpResponse> {
    ++calls;
    return status(503);
  });
  EXPECT_EQ(calls, 1u);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status, 503);
}

}  // namespace
}  // namespace lvc::velora
