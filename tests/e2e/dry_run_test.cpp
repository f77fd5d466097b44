/*
 * Checks --dry-run and --mock against the emulator's request log, which the fixture clears after
 * creating /keep, so any count above zero is a request the flags let through. keepExists sends a
 * real listing, so tests call it only after their request-count checks. TimeoutTest checks that
 * --timeout cuts off a slow call and that a slower-than-one-second answer succeeds without it.
 */
#ifdef LVC_EMULATOR_BINARY
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/emulator_test.hpp"

namespace lvc::e2e {
namespace {

// The value a dry run shows in place of the token and the signature.
constexpr const char* kRedacted = "***REDACTED***";

// --dry-run shows the request a command would send and sends nothing; --mock, which has no data yet,
// refuses before anything is sent.
class DryRunTest : public LoggedInTest {
 protected:
  void SetUp() override {
    LoggedInTest::SetUp();
    // Stops if the base fixture's login failed, so mkdir is not attempted without a login.
    if (HasFatalFailure()) return;
    ASSERT_EQ(file({"mkdir", "--mount-id", "101", "--fullpath", "/keep"}).exitCode, 0);
    emulator_->clearRequests();
  }
  // A real listing request; a match on "keep" in its output means the folder still exists.
  bool keepExists() { return file({"ls", "--mount-id", "101"}).out.find("\"keep\"") != std::string::npos; }
};

TEST_F(DryRunTest, DeleteShowsTheRequestAndDeletesNothing) {
  auto r = file({"delete", "--mount-id", "101", "--fullpath", "/keep", "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // On failure, the dump shows which requests slipped through.
  EXPECT_EQ(requestCount(), 0u) << emulator_->requests().dump();
  const auto shown = parse(r.out);
  EXPECT_EQ(shown["dry_run"], true) << r.out;
  EXPECT_EQ(shown["url"], emulator_->baseURL() + "/m-api/1/file/del") << r.out;
  EXPECT_FALSE(shown["method"].get<std::string>().empty());
  EXPECT_EQ(shown["params"]["fullpath"], "/keep") << r.out;
  EXPECT_EQ(shown["params"]["mount_id"], "101") << r.out;
  EXPECT_EQ(shown["params"]["token"], kRedacted) << r.out;
  EXPECT_EQ(shown["params"]["sign"], kRedacted) << r.out;
  EXPECT_TRUE(keepExists());
}

TEST_F(DryRunTest, UploadStopsAfterTheLocalFingerprint) {
  const std::string local = sb_.home() + "/up.txt";
  writeFile(local, "hello");
  auto r = file({"create-file", "--mount-id", "101", "--file", local, "--fullpath", "/up.txt", "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(requestCount(), 0u);
  const auto shown = parse(r.out);
  EXPECT_EQ(shown["url"], emulator_->baseURL() + "/m-api/2/file/create_file") << r.out;
  // The fingerprint is computed locally; params are strings, so the 5-byte file shows filesize
  // "5".
  EXPECT_EQ(shown["params"]["filehash"], "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d") << r.out;
  EXPECT_EQ(shown["params"]["filesize"], "5") << r.out;
}

TEST_F(DryRunTest, ExpiredLoginIsNotRefreshed) {
  // The stored login is made with 240 s tokens, yet the dry run sends no refresh request either.
  emulator_->changeTokens({{"access_expires_in", 240}});
  ASSERT_EQ(login().exitCode, 0);
  emulator_->changeTokens({{"access_expires_in", 7200}});
  emulator_->clearRequests();
  auto r = file({"ls", "--mount-id", "101", "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(requestCount(), 0u) << emulator_->requests().dump();
  EXPECT_EQ(parse(r.out)["url"], emulator_->baseURL() + "/m-api/1/file/ls") << r.out;
}

TEST_F(DryRunTest, MockRefusesBeforeSending) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"ls", "--mount-id", "101", "--mock"},
                                               std::vector<std::string>{"delete", "--mount-id", "101", "--fullpath",
                                                                        "/keep", "--mock"}}) {
    SCOPED_TRACE(args[0]);
    auto r = file(args);
    // --mock exits with code 3 and a validation error whose text names the flag.
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_EQ(parse(r.out)["error"]["category"], "validation") << r.out;
    EXPECT_NE(r.out.find("--mock"), std::string::npos) << r.out;
  }
  EXPECT_EQ(requestCount(), 0u);
  EXPECT_TRUE(keepExists());
}

// Commands that send nothing behave as they do without either flag.
TEST_F(DryRunTest, CommandsThatSendNothingAreUnchanged) {
  // For each of four commands, exit code and stdout with --dry-run or --mock must equal those of
  // the plain run.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"version"}, std::vector<std::string>{"config", "list"},
        std::vector<std::string>{"completion", "bash"}, std::vector<std::string>{"file", "--help"}}) {
    const auto plain = sb_.run(args);
    for (const char* flag : {"--dry-run", "--mock"}) {
      std::vector<std::string> flagged = args;
      flagged.push_back(flag);
      const auto r = sb_.run(flagged);
      EXPECT_EQ(r.exitCode, plain.exitCode) << args[0] << " " << flag;
      EXPECT_EQ(r.out, plain.out) << args[0] << " " << flag;
    }
  }
  EXPECT_EQ(requestCount(), 0u);
}

TEST_F(DryRunTest, LogoutKeepsTheStoredLogin) {
  auto r = sb_.run({"auth", "logout", "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(parse(r.out)["dry_run"], true) << r.out;
  // A working listing after the dry-run logout shows the stored login was not removed.
  EXPECT_TRUE(keepExists()) << "the login still serves";
}

// --timeout limits each service call when given; without it a slow answer is waited for.
class TimeoutTest : public LoggedInTest {};

TEST_F(TimeoutTest, GivenItLimitsServiceCalls) {
  // The delay applies to one call only (count 1). 2500 ms exceeds the 1 s limit, so that call must
  // end in a timeout.
  emulator_->addFault({{"path", "/m-api/1/file/ls"}, {"kind", "delay"}, {"delay_ms", 2500}, {"count", 1}});
  auto r = file({"ls", "--mount-id", "101", "--timeout", "1"});
  EXPECT_NE(r.exitCode, 0) << r.out;
  EXPECT_NE((r.out + r.err).find("timed out: no complete answer within 1 s"), std::string::npos) << r.out << r.err;
  // 1500 ms is longer than the earlier limit, so success here shows no such limit applies when
  // --timeout is absent.
  emulator_->addFault({{"path", "/m-api/1/file/ls"}, {"kind", "delay"}, {"delay_ms", 1500}, {"count", 1}});
  EXPECT_EQ(file({"ls", "--mount-id", "101"}).exitCode, 0);
}

}  // namespace
}  // namespace lvc::e2e
#endif
