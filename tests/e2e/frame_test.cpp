/*
 * These end-to-end tests of the root command need no emulator: each one runs the built program in
 * a fresh Sandbox and checks its exact output. They cover the root help text, unknown commands and
 * flags (all validation errors with exit code 3), how --format picks the error form, the hidden
 * upgrade command, and the version output. By default an error is printed as a JSON envelope on
 * stdout. Other accepted format values give a plain "Error: [VALIDATION]" line on stderr instead.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/harness.hpp"

namespace lvc::e2e {
namespace {

// Compared byte for byte, so any change to the command list, an order or a description must be
// made here too. The upgrade command is hidden and is not in this list.
const char* const kRootHelp =
    "Usage:\n"
    "  lvc <command> [flags]\n"
    "\n"
    "Commands:\n"
    "\n"
    "  account     账户管理\n"
    "  auth        维络朔匣认证\n"
    "  cache       缓存管理\n"
    "  completion  生成 Shell 自动补全脚本\n"
    "  config      配置管理\n"
    "  contact     通讯录管理\n"
    "  doctor      环境健康检查\n"
    "  ent         企业管理操作\n"
    "  favorite    收藏管理\n"
    "  file        维络朔匣文件操作\n"
    "  help        Help about any command\n"
    "  library     库管理\n"
    "  recovery    错误恢复辅助命令\n"
    "  version     显示版本信息\n"
    "\n"
    "Use \"lvc <command> --help\" for more information about a command.\n";

TEST(Root, NoArgumentsPrintsRootHelp) {
  Sandbox sb;
  auto r = sb.run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kRootHelp);
  EXPECT_EQ(r.err, "");
}

// Help goes to stderr followed by one extra newline, and the JSON error envelope goes to stdout.
TEST(Root, UnknownCommandPrintsHelpOnStderrAndValidationEnvelope) {
  Sandbox sb;
  auto r = sb.run({"nosuch"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err, std::string(kRootHelp) + "\n");
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["error"]["category"], "validation");
  EXPECT_EQ(doc["error"]["code"], 3);
  EXPECT_EQ(doc["error"]["message"], "unknown command \"nosuch\" for \"lvc\"");
}

// A close misspelling ("fil") adds a suggestion naming the real command to the error message.
TEST(Root, MistypedCommandSuggestsTheRealOne) {
  Sandbox sb;
  auto r = sb.run({"fil"});
  EXPECT_EQ(r.exitCode, 3);
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_NE(doc["error"]["message"].get<std::string>().find("Did you mean this?\n\tfile"), std::string::npos);
}

// --json is not a flag, but its error carries a second line pointing to --format json.
TEST(Root, JsonFlagGetsHintLine) {
  Sandbox sb;
  auto r = sb.run({"--json"});
  EXPECT_EQ(r.exitCode, 3);
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["error"]["category"], "validation");
  EXPECT_EQ(doc["error"]["message"], "unknown flag: --json\n提示: 请使用 --format json 或 -f json 来输出 JSON 格式");
}

// The format value decides the error form. " JSON " counts as JSON despite its spaces and case,
// while "TABLE", "raw" and "yaml" give the plain stderr form. args[2] is the format value and
// labels each case.
TEST(Root, ErrorFormTracksTheFormatFlag) {
  struct Case {
    std::vector<std::string> args;
    bool json;
  };
  const Case cases[] = {
      {{"nosuch", "--format", "table"}, false},
      {{"nosuch", "--format", "TABLE"}, false},
      {{"nosuch", "-f", "raw"}, false},
      {{"nosuch", "--format", " JSON "}, true},
      {{"nosuch", "--format", "yaml"}, false},
  };
  for (const auto& c : cases) {
    Sandbox sb;
    auto r = sb.run(c.args);
    EXPECT_EQ(r.exitCode, 3) << c.args[2];
    if (c.json) {
      EXPECT_EQ(nlohmann::json::parse(r.out)["error"]["code"], 3) << c.args[2];
    } else {
      EXPECT_EQ(r.out, "") << c.args[2];
      EXPECT_NE(r.err.find("Error: [VALIDATION] unknown command \"nosuch\" for \"lvc\""), std::string::npos)
          << c.args[2];
    }
  }
}

// Inside a group, the help shown is the group's own, and the error names the group as the parent.
TEST(Root, UnknownSubcommandShowsTheGroupHelp) {
  Sandbox sb;
  auto r = sb.run({"config", "nosuch", "-f", "table"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("lvc config [command]"), std::string::npos);
  EXPECT_NE(r.err.find("Error: [VALIDATION] unknown command \"nosuch\" for \"lvc config\""), std::string::npos);
}

// upgrade runs and documents --rollback although the root help leaves it out, and --timeout is
// accepted ahead of any command.
TEST(Root, HiddenUpgradeStillRunsAndTimeoutIsAccepted) {
  Sandbox sb;
  auto r = sb.run({"upgrade", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("lvc upgrade --rollback"), std::string::npos);
  EXPECT_EQ(sb.run({"--timeout", "5", "version"}).exitCode, 0);
}

// Parser errors for unknown, short, malformed or value-less flags all become validation errors
// with exit 3 and a JSON message.
TEST(Root, FlagErrorsAreValidationErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* phrase;
  };
  const Case cases[] = {
      {{"version", "--nosuch"}, "unknown flag: --nosuch"},
      {{"version", "-Z"}, "unknown shorthand flag: 'Z' in -Z"},
      {{"version", "--timeout", "abc"}, "invalid argument \"abc\" for \"--timeout\" flag"},
      {{"version", "--format"}, "flag needs an argument: --format"},
  };
  for (const auto& c : cases) {
    Sandbox sb;
    auto r = sb.run(c.args);
    EXPECT_EQ(r.exitCode, 3) << c.phrase;
    auto message = nlohmann::json::parse(r.out)["error"]["message"].get<std::string>();
    EXPECT_NE(message.find(c.phrase), std::string::npos) << message;
  }
}

// For version only the exact lowercase "json" gives JSON: "JSON" prints the same text as no flag.
TEST(Version, TextByDefaultJsonOnlyWhenAskedExactly) {
  Sandbox sb;
  auto text = sb.run({"version"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_EQ(text.out.rfind("Version:        v", 0), 0u) << text.out;
  EXPECT_NE(text.out.find("Edition:        open\n"), std::string::npos);
  EXPECT_NE(text.out.find("Compiler:       g++ "), std::string::npos);

  auto upper = sb.run({"version", "--format", "JSON"});
  EXPECT_EQ(upper.out, text.out);

  auto json = sb.run({"version", "--format", "json"});
  EXPECT_EQ(json.exitCode, 0);
  auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["edition"], "open");
  EXPECT_TRUE(doc["version"].is_string());
  EXPECT_TRUE(doc["compiler"].get<std::string>().starts_with("g++ "));
}

// The version line is compared against the version (and the commit, if any) that the JSON form
// reports.
TEST(Version, RootVersionFlag) {
  Sandbox sb;
  auto r = sb.run({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("lvc version v", 0), 0u) << r.out;
  auto json = nlohmann::json::parse(sb.run({"version", "--format", "json"}).out);
  // With a commit known the version line names commit and build time in parentheses.
  if (json.contains("commit")) {
    EXPECT_NE(r.out.find("(" + json["commit"].get<std::string>() + ", "), std::string::npos);
  } else {
    EXPECT_EQ(r.out, "lvc version " + json["version"].get<std::string>() + "\n");
  }
}

}  // namespace
}  // namespace lvc::e2e
