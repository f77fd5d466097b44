/*
 * Tests ParamFlags, which registers flags on a cli::Command and later builds a velora::ParamMap
 * from their values. Each declaration chain sets the parameter name (the snake-cased flag name
 * unless as() renames it), an optional path form and a rule for when the value is sent. on(cmd)
 * must come before any declaration. values() reads the flags as they are when it is called, so
 * tests set flags through lookupFlag(...)->set the way the parser would.
 */
#include <gtest/gtest.h>

#include <memory>

#include "cli/command.hpp"
#include "cmdkit/param_flags.hpp"

namespace lvc::cmdkit {
namespace {

// One command with a flag of each sending rule; given() sets values as the parser would.
struct ParamFlagsFixture : ::testing::Test {
  cli::Command cmd{"run", "run"};
  ParamFlags send;

  void SetUp() override {
    send.on(cmd);
    send.text("name", "", "n");
    // always() sends the value even at its default. The SlashPrefixed form then turns "docs" into
    // "/docs".
    send.text("target-path", "", "p").path(PathForm::SlashPrefixed).always();
    send.text("paths", "", "ps").path(PathForm::SlashPrefixedList);
    // The parameter travels as "group_id". The defaults test shows its non-empty default "0" is
    // sent without always(), while the empty default of "name" is not.
    send.text("parent-id", "0", "g").as("group_id");
    send.integer("size", 0, "s");
    // whenGiven() sends a value the user gave even when it is 0, as "act" shows.
    send.int64("act", 0, "a").whenGiven();
    // Toggles travel as "1" or "0". "open" is omitted at its default, while "inherit" with
    // always() sends "0".
    send.toggle("open", "o");
    send.toggle("inherit", "i").always();
  }
  // The ASSERT fails the test if the flag rejects the value.
  void given(const char* name, const char* value) { ASSERT_EQ(cmd.lookupFlag(name)->set(value), nullptr); }
};

TEST_F(ParamFlagsFixture, DefaultsTravelOnlyUnderTheirRules) {
  // At defaults only three entries travel.
  EXPECT_EQ(send.values(), (velora::ParamMap{{"target_path", ""}, {"group_id", "0"}, {"inherit", "0"}}));
}

TEST_F(ParamFlagsFixture, GivenValuesTravelInTheirFormsAndUnderTheirNames) {
  given("name", "a b");
  given("target-path", "docs");
  given("paths", "a||b");
  given("parent-id", "7");
  given("size", "-3");
  given("act", "0");
  given("open", "true");
  given("inherit", "true");
  // SlashPrefixedList prefixes each '|' element but leaves the empty one: "a||b" becomes "/a||/b".
  EXPECT_EQ(send.values(), (velora::ParamMap{{"name", "a b"},
                                             {"target_path", "/docs"},
                                             {"paths", "/a||/b"},
                                             {"group_id", "7"},
                                             {"act", "0"},
                                             {"open", "1"},
                                             {"inherit", "1"}}));
}

// A tri-state integer (-1: not given) and a comma list of MSYS-rewritten paths.
TEST(ParamFlags, FromZeroIntegersAndCommaPathLists) {
  struct Case {
    const char* state;
    const char* groups;
    velora::ParamMap sent;
  };
  const Case cases[] = {
      {"-1", "", {}},
      {"-2", "a,b", {{"groups", "a,b"}}},
      {"0", "D:/x/y/a,/b", {{"state", "0"}, {"groups", "/a,/b"}}},
      {"5", "D:/x/", {{"state", "5"}, {"groups", "/"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    cli::Command cmd{"run", "run"};
    ParamFlags send;
    // fromZero() sends the integer only when it is 0 or more, so -1 and -2 are omitted while 0 and
    // 5 go. An empty "groups" is not sent.
    send.on(cmd).integer("state", -1, "s").fromZero();
    // Each comma element gets the MSYS repair: "D:/x/y/a" keeps its last name, and "/b" or "a"
    // stay as they are.
    send.text("groups", "", "g").path(PathForm::MSYSRepairedComma);
    ASSERT_EQ(cmd.lookupFlag("state")->set(c.state), nullptr);
    ASSERT_EQ(cmd.lookupFlag("groups")->set(c.groups), nullptr);
    EXPECT_EQ(send.values(), c.sent);
  }
}

// An integer switch that always travels as "1" or "0", an integer sent unless 0, and a "|" list of
// MSYS-rewritten paths with no slash added.
TEST(ParamFlags, OneOrZeroNonZeroIntegersAndBarPathLists) {
  struct Case {
    const char* open;
    const char* limit;
    const char* paths;
    velora::ParamMap sent;
  };
  const Case cases[] = {
      {"0", "0", "", {{"open", "0"}}},
      {"1", "-1", "a|D:/x/y/b", {{"open", "1"}, {"limit", "-1"}, {"paths", "a|/b"}}},
      {"2", "7", "C:/docs", {{"open", "0"}, {"limit", "7"}, {"paths", "C:/docs"}}},
      {"-1", "0", "D:/x/", {{"open", "0"}, {"paths", "/"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open);
    cli::Command cmd{"run", "run"};
    ParamFlags send;
    // oneOrZero() always sends, as "1" for the value 1 and as "0" for anything else, including 2
    // and -1.
    send.on(cmd).integer("open", 0, "o").oneOrZero();
    // nonZero() sends any value other than 0, including -1.
    send.int64("limit", 0, "l").nonZero();
    // Elements are split on '|' and repaired with no slash added, so "a" stays "a" and the
    // one-element drive path "C:/docs" is kept.
    send.text("paths", "", "p").path(PathForm::MSYSRepairedList);
    ASSERT_EQ(cmd.lookupFlag("open")->set(c.open), nullptr);
    ASSERT_EQ(cmd.lookupFlag("limit")->set(c.limit), nullptr);
    ASSERT_EQ(cmd.lookupFlag("paths")->set(c.paths), nullptr);
    EXPECT_EQ(send.values(), c.sent);
  }
}

TEST(ParamFlags, DeclaringBeforeChoosingTheCommandIsAProgrammingError) {
  ParamFlags send;
  // Declaring before on() has no command to attach to and throws. snakeCase is the rule that turns
  // a flag name into its default parameter name.
  EXPECT_THROW(send.text("x", "", "x"), std::logic_error);
  EXPECT_EQ(snakeCase("chunk-size"), "chunk_size");
}

}  // namespace
}  // namespace lvc::cmdkit
