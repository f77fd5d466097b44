/*
 * Stress tests of FileVault under threads. One test has two vault objects over one directory race
 * their first writes; another has two writers and a reader share one entry. A std::latch releases
 * all threads together so their calls overlap as much as possible.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "keychain/file_vault.hpp"
#include "support/test_support.hpp"

namespace lvc::keychain {
namespace {

// Every vault in these tests gets the same fixed VaultOwner.
OwnerSource fixedOwner() {
  return [] { return Result<VaultOwner>(VaultOwner{"machine-a", 1000}); };
}

// Two first writers race to create the key; both values must be readable under the key that won.
TEST(FileVaultConcurrency, FirstWritersAgreeOnOneKey) {
  // Each of 20 rounds uses a fresh directory, since a race may show only under some interleavings.
  for (int round = 0; round < 20; ++round) {
    testsupport::TempDir dir("lvc-keychain-race");
    ASSERT_FALSE(dir.path().empty());
    FileVault a(dir.path(), fixedOwner());
    FileVault b(dir.path(), fixedOwner());
    std::latch start(2);
    Err errA, errB;
    std::thread ta([&] {
      start.arrive_and_wait();
      errA = a.set("svc", "auth-token", "token-a");
    });
    std::thread tb([&] {
      start.arrive_and_wait();
      errB = b.set("svc", "user-cred", "cred-b");
    });
    ta.join();
    tb.join();
    ASSERT_EQ(errA, nullptr) << errorText(errA);
    ASSERT_EQ(errB, nullptr) << errorText(errB);
    // Each vault reads the entry the other wrote, which succeeds only if both wrote under the key
    // that won.
    EXPECT_EQ(a.get("svc", "user-cred"), "cred-b") << "round " << round;
    EXPECT_EQ(b.get("svc", "auth-token"), "token-a") << "round " << round;
  }
}

// Writers of one entry replace it whole: a reader sees nothing yet or one complete value.
TEST(FileVaultConcurrency, RacingWritersLeaveAWholeValue) {
  testsupport::TempDir dir("lvc-keychain-race");
  ASSERT_FALSE(dir.path().empty());
  FileVault vault(dir.path(), fixedOwner());
  // The two values differ in both size and content, so a partial or mixed write matches neither.
  const std::string values[] = {std::string(64 * 1024, 'a'), std::string(48 * 1024, 'b')};
  // The latch counts three parties: the two writers and the reader.
  std::latch start(3);
  std::atomic<int> writersLeft{2};
  std::atomic<int> failures{0};
  std::atomic<int> torn{0};
  auto writer = [&](const std::string& value) {
    start.arrive_and_wait();
    for (int i = 0; i < 40; ++i) {
      if (vault.set("svc", "auth-token", value) != nullptr) ++failures;
    }
    --writersLeft;
  };
  std::thread w1(writer, std::cref(values[0]));
  std::thread w2(writer, std::cref(values[1]));
  std::thread reader([&] {
    start.arrive_and_wait();
    bool seen = false;
    // Polls until both writers have finished all 40 sets.
    while (writersLeft > 0) {
      std::string got = vault.get("svc", "auth-token");
      // Counts as torn an empty read after a value was already seen, or a non-empty read that is
      // neither full value.
      if (got.empty() ? seen : got != values[0] && got != values[1]) ++torn;
      seen = seen || !got.empty();
    }
  });
  w1.join();
  w2.join();
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
  std::string last = vault.get("svc", "auth-token");
  EXPECT_TRUE(last == values[0] || last == values[1]);
}

}  // namespace
}  // namespace lvc::keychain
