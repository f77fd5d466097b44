/*
 * Tests the root command tree and the helpers around it: annotateRequiredFlagUsages, the order and
 * visibility of the top-level commands, the global persistent flags with their shorthands, hidden
 * state and defaults, deduplicateCommands, version() and the .env parser parseDotEnv. The last
 * test runs the real root through cli::execute twice, with LVC_CONFIG_DIR set to a per-process
 * directory under /tmp, to see where the session's bearer token comes from.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/commands/command_kit.hpp"
#include "app/run/execute.hpp"
#include "app/run/root_command.hpp"
#include "app/settings/dotenv.hpp"
#include "support/env_guard.hpp"

namespace lvc::app {
namespace {

// The annotation runs twice, yet " (必需)" is added only once. A usage already ending in the marker,
// in ASCII or full-width parentheses, is left as it is, and so are the hidden required flag and
// the optional one.
TEST(RequiredMarkers, AppendedOnceAndNotToHiddenFlags) {
  cli::Command root("lvc", "");
  auto child = std::make_unique<cli::Command>("file", "");
  child->localFlags().string("fullpath", "", "文件路径").required();
  child->localFlags().string("newname", "", "新的名称 (必需)").required();
  child->localFlags().string("wide", "", "宽（必需）").required();
  child->localFlags().string("secret", "", "hidden").required().hide();
  child->localFlags().string("optional", "", "可选");
  cli::Command& file = root.addCommand(std::move(child));
  annotateRequiredFlagUsages(root);
  annotateRequiredFlagUsages(root);
  EXPECT_EQ(file.lookupFlag("fullpath")->usage(), "文件路径 (必需)");
  EXPECT_EQ(file.lookupFlag("newname")->usage(), "新的名称 (必需)");
  EXPECT_EQ(file.lookupFlag("wide")->usage(), "宽（必需）");
  EXPECT_EQ(file.lookupFlag("secret")->usage(), "hidden");
  EXPECT_EQ(file.lookupFlag("optional")->usage(), "可选");
}

// Fifteen commands are listed in this order; visibleRootCommands leaves out "upgrade" and returns
// 13 of them.
TEST(RootTree, GlobalFlagsTopLevelCommandsAndVisibility) {
  auto root = newRootCommand(nullptr);
  std::vector<std::string> names;
  for (auto* c : root->commands()) names.push_back(c->name());
  EXPECT_EQ(names, (std::vector<std::string>{"account", "auth", "cache", "completion", "config", "contact", "doctor",
                                             "ent", "favorite", "file", "library", "man", "recovery", "upgrade", "version"}));
  EXPECT_TRUE(root->childByName("upgrade")->hidden);
  std::vector<std::string> visible;
  for (auto* c : visibleRootCommands(*root)) visible.push_back(c->name());
  EXPECT_EQ(std::find(visible.begin(), visible.end(), "upgrade"), visible.end());
  EXPECT_EQ(visible.size(), 13u);

  struct FlagCase {
    const char* name;
    const char* shortForm;
    bool hidden;
    const char* def;
  };
  // Defaults are compared as their text forms, such as "30" for timeout and "json" for format;
  // dry-run, jq, mock, output and verbose must be hidden.
  const FlagCase flags[] = {
      {"debug", "", false, "false"},  {"dry-run", "", true, "false"}, {"fields", "", false, ""},
      {"format", "f", false, "json"}, {"jq", "", true, ""},           {"mock", "", true, "false"},
      {"output", "o", true, ""},      {"timeout", "", false, "30"},   {"bearer-token", "", false, ""},
      {"verbose", "v", true, "false"}, {"yes", "y", false, "false"},
  };
  for (const auto& f : flags) {
    cli::Flag* flag = root->persistentFlags().lookup(f.name);
    ASSERT_NE(flag, nullptr) << f.name;
    EXPECT_EQ(flag->shorthand(), f.shortForm) << f.name;
    EXPECT_EQ(flag->hidden(), f.hidden) << f.name;
    EXPECT_EQ(flag->defaultText(), f.def) << f.name;
  }
}

// Of the two "dup" commands, only the later one, "second", is kept, and it comes first among the
// two that remain.
TEST(DeduplicateCommands, LastOfEachNameSurvives) {
  cli::Command root("lvc", "");
  root.addCommand(std::make_unique<cli::Command>("dup", "first"));
  root.addCommand(std::make_unique<cli::Command>("dup", "second"));
  root.addCommand(std::make_unique<cli::Command>("solo", "s"));
  deduplicateCommands(root);
  ASSERT_EQ(root.commands().size(), 2u);
  EXPECT_EQ(root.commands()[0]->shortHelp, "second");
}

// The version text may show one part as unknown, but not both.
TEST(Version, ShowsCommitAndTimeWhenEitherIsKnown) {
  std::string v = version();
  EXPECT_FALSE(v.empty());
  EXPECT_EQ(v.find("(unknown, unknown)"), std::string::npos);
}

// "export" and the spaces around "=" and at the end of a line are dropped. Double quotes turn "\n"
// into a newline and may span lines, single quotes keep "#", and an unquoted " #" starts a
// comment. "F=" gives an empty value, and only the first "=" splits, so H is "a=b".
TEST(DotEnvParser, CommonSyntax) {
  auto pairs = parseDotEnv(
      "# comment\n\nA=1\nexport B = two words \nC=\"line\\nnext\" \nD='single # not comment'\nE=x # comment\n"
      "F=\nG=\"multi\nline\"\nH=a=b\n");
  ASSERT_TRUE(pairs) << errorText(pairs.error());
  EnvPairs want = {{"A", "1"},           {"B", "two words"}, {"C", "line\nnext"}, {"D", "single # not comment"},
                   {"E", "x"},           {"F", ""},          {"G", "multi\nline"}, {"H", "a=b"}};
  EXPECT_EQ(*pairs, want);
}

// A line with no "=", an unclosed double quote and an empty key are each refused.
TEST(DotEnvParser, RejectsBrokenLines) {
  EXPECT_FALSE(parseDotEnv("JUSTAWORD\n"));
  EXPECT_FALSE(parseDotEnv("A=\"open\n"));
  EXPECT_FALSE(parseDotEnv("=value\n"));
}

}  // namespace
}  // namespace lvc::app

namespace lvc::app {
namespace {

// Each root lives in its own block and is destroyed before the next is built. Its session is read
// after execute: the first run gets the token from the environment, and the second, which passes
// the flag, gets the flag's value instead.
TEST(RootPreRun, BearerTokenFlagWinsOverEnvironment) {
  std::string dir = "/tmp/lvc-bearer-" + std::to_string(::getpid());
  testsupport::EnvGuard env;
  env.set("LVC_CONFIG_DIR", dir);
  env.set("VELORA_BEARER_TOKEN", "from-env");
  io::StringWriter out;
  {
    auto root = newRootCommand(nullptr);
    root->setOut(&out);
    ASSERT_EQ(cli::execute(*root, {"version"}).error, nullptr);
    EXPECT_EQ(sessionOf(*root).userClient()->BearerToken, "from-env");
  }
  {
    auto root = newRootCommand(nullptr);
    root->setOut(&out);
    ASSERT_EQ(cli::execute(*root, {"version", "--bearer-token", "from-flag"}).error, nullptr);
    EXPECT_EQ(sessionOf(*root).userClient()->BearerToken, "from-flag");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lvc::app
