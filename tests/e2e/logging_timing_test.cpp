/*
 * End-to-end checks, each run in a fresh Sandbox, of the log file and timing report the binary
 * writes. They cover which invocations create logs/lvc.log and with what permission bits, and show
 * that a config directory that cannot be created neither fails nor prints. The timing report is
 * checked both as latest.json under the home directory and as a table on stderr, each naming the
 * cmd_init phase, with a bearer token masked in the recorded command.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/harness.hpp"

namespace lvc::e2e {
namespace {

TEST(LogFile, EveryRunReachingThePreRunHookWritesOwnerOnlyLog) {
  // A new Sandbox per iteration keeps the log left by the first invocation from satisfying the
  // checks of the second.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"version"}, std::vector<std::string>{}}) {
    Sandbox sb;
    ASSERT_EQ(sb.run(args).exitCode, 0);
    std::string logs = sb.configDir() + "/logs";
    EXPECT_EQ(fileMode(logs), 0700u);
    EXPECT_EQ(fileMode(logs + "/lvc.log"), 0600u);
  }
}

TEST(LogFile, HelpAndVersionFlagOpenNothing) {
  // Unlike the version subcommand above, these flags must leave no lvc.log behind.
  for (const char* flag : {"--help", "--version"}) {
    Sandbox sb;
    ASSERT_EQ(sb.run({flag}).exitCode, 0);
    EXPECT_FALSE(exists(sb.configDir() + "/logs/lvc.log")) << flag;
  }
}

TEST(LogFile, UnwritableConfigDirectoryStillRuns) {
  Sandbox sb;
  // A regular file named blocker makes blocker/sub impossible to create, so the config directory
  // cannot exist; the run must still exit 0 with empty stderr.
  writeFile(sb.home() + "/blocker", "x");
  sb.env["LVC_CONFIG_DIR"] = sb.home() + "/blocker/sub";
  auto r = sb.run({"version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
}

TEST(Perf, ReportAutoWritesLatestJson) {
  Sandbox sb;
  sb.env["LVC_PERF_REPORT"] = "auto";
  // The config directory is moved elsewhere, yet the report is read from home/.lvc/perf, so its
  // location does not follow LVC_CONFIG_DIR.
  sb.env["LVC_CONFIG_DIR"] = sb.home() + "/elsewhere";
  ASSERT_EQ(sb.run({"version", "--bearer-token", "sekrit"}).exitCode, 0);
  std::string path = sb.home() + "/.lvc/perf/latest.json";
  EXPECT_EQ(fileMode(path), 0600u);
  EXPECT_EQ(fileMode(sb.home() + "/.lvc/perf"), 0700u);
  auto doc = nlohmann::json::parse(readFile(path));
  EXPECT_EQ(doc["kind"], "perf_report");
  EXPECT_EQ(doc["version"], "1");
  ASSERT_EQ(doc["phases"].size(), 1u);
  EXPECT_EQ(doc["phases"][0]["name"], "cmd_init");
  // Overhead is total minus the only phase, floored at 0: a total of 12 with cmd_init at 9 gives
  // 3, while 9 against 12 gives 0.
  EXPECT_EQ(doc["overhead_ms"].get<long>(),
            std::max(0L, doc["total_ms"].get<long>() - doc["phases"][0]["duration_ms"].get<long>()));
  std::string command = doc["command"];
  EXPECT_NE(command.find("version --bearer-token ***"), std::string::npos) << command;
  EXPECT_EQ(command.find("sekrit"), std::string::npos);
}

TEST(Perf, DebugTableOnSuccessAndFailure) {
  // The unknown subcommand fails, but the debug table must still reach stderr with its cmd_init
  // row and Total line.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"version"}, std::vector<std::string>{"nosuch"}}) {
    Sandbox sb;
    sb.env["LVC_PERF_DEBUG"] = "1";
    auto r = sb.run(args);
    EXPECT_NE(r.err.find("[Perf] Execution breakdown:\n  cmd_init"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  Total "), std::string::npos);
  }
}

}  // namespace
}  // namespace lvc::e2e
