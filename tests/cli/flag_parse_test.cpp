/*
 * Tests the command-line flag parser through a fixture whose single runnable child "run" binds
 * every flag kind to fields of a Parsed record. Each table case builds a fresh ParseFixture, puts
 * "run" in front of the arguments, executes the root, and then inspects the bound fields, the
 * positional words the run function captured, or the error text. Further tests cover mapArguments,
 * which labels each word without setting any value. They also cover boolean spellings, the changed
 * marker, readers that throw on undeclared or mistyped flags, FlagSet storage and redeclaration,
 * and a local flag hiding an inherited short form.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "cli/command.hpp"

namespace lvc::cli {
namespace {

// Binding a flag writes its declared default here at once. For example, format's initializer is
// empty, yet it already reads "json" after a mapArguments call that sets nothing.
struct Parsed {
  bool verbose = false, yes = false, color = true;
  std::string format;
  int count = 0;
  std::int64_t size = 0;
  std::vector<std::string> tags;
  // Filled only by the run callback, so it stays empty when parsing fails before the command runs.
  Args positional;
};

// A root with a single runnable child "run" holding every kind of flag.
struct ParseFixture {
  Command root{"prog", "test program"};
  Parsed p;

  // The flag bindings point into p and the run lambda captures this, so a fixture must stay where
  // it was built and must not be copied or moved.
  ParseFixture() {
    auto cmd = std::make_unique<Command>("run [args...]", "run it");
    auto& f = cmd->localFlags();
    // shortForm returns the flag so calls chain. Flags declared without it, such as size, appear
    // in errors under the long name only, as in "--size".
    f.boolean("verbose", false, "talk more", &p.verbose).shortForm("v");
    f.boolean("yes", false, "assume yes", &p.yes).shortForm("y");
    f.boolean("color", true, "colour output", &p.color);
    f.string("format", "json", "output format", &p.format).shortForm("f");
    f.integer("count", 0, "how many", &p.count).shortForm("n");
    f.int64("size", 0, "bytes", &p.size);
    // A given --tag replaces the default list instead of extending it. Values split on commas, and
    // an empty value yields an empty list.
    f.stringList("tag", {"x"}, "tags", &p.tags);
    // Returning nullptr reports success, so execute's error stays null.
    cmd->run = [this](Command&, const Args& args) -> Status {
      p.positional = args;
      return nullptr;
    };
    root.addCommand(std::move(cmd));
  }

  // Takes args by value, so putting "run" in front leaves the caller's vector untouched. Only the
  // error part of the ExecuteResult is returned.
  Err run(Args args) {
    args.insert(args.begin(), "run");
    return execute(root, args).error;
  }
};

using Check = std::function<void(const Parsed&)>;

struct OkCase {
  Args args;
  Check check;
};

TEST(FlagParse, AcceptsConventionalForms) {
  // A flag that needs a value takes the next word even if it starts with dashes. Inside a short
  // cluster, the first letter that takes a value uses the rest of the cluster, or the next word
  // when nothing is left: "-vyftable" sets v, y and format=table. Integers accept a sign and 0x,
  // 0o and 0b prefixes.
  const std::vector<OkCase> cases = {
      {{"--format=table"}, [](const Parsed& p) { EXPECT_EQ(p.format, "table"); }},
      {{"--format", "table"}, [](const Parsed& p) { EXPECT_EQ(p.format, "table"); }},
      {{"-f", "table"}, [](const Parsed& p) { EXPECT_EQ(p.format, "table"); }},
      {{"-ftable"}, [](const Parsed& p) { EXPECT_EQ(p.format, "table"); }},
      {{"-f=table"}, [](const Parsed& p) { EXPECT_EQ(p.format, "table"); }},
      {{"--format", "--looks-like-flag"}, [](const Parsed& p) { EXPECT_EQ(p.format, "--looks-like-flag"); }},
      {{"--format="}, [](const Parsed& p) { EXPECT_EQ(p.format, ""); }},
      {{"--verbose"}, [](const Parsed& p) { EXPECT_TRUE(p.verbose); }},
      {{"--color=false"}, [](const Parsed& p) { EXPECT_FALSE(p.color); }},
      {{"-v=false"}, [](const Parsed& p) { EXPECT_FALSE(p.verbose); }},
      {{"--verbose", "false"},
       [](const Parsed& p) {
         // A bare boolean never takes the next word, so "false" stays positional and verbose stays
         // true.
         EXPECT_TRUE(p.verbose);
         EXPECT_EQ(p.positional, Args{"false"});
       }},
      {{"-vy"},
       [](const Parsed& p) {
         EXPECT_TRUE(p.verbose);
         EXPECT_TRUE(p.yes);
       }},
      {{"-vf", "table"},
       [](const Parsed& p) {
         // f is last in the cluster, so its value is the following word.
         EXPECT_TRUE(p.verbose);
         EXPECT_EQ(p.format, "table");
       }},
      {{"-vyftable"}, [](const Parsed& p) { EXPECT_EQ(p.format, "table"); }},
      {{"--", "--verbose", "-x"},
       [](const Parsed& p) {
         // After "--" every word is positional, even ones shaped like flags.
         EXPECT_FALSE(p.verbose);
         EXPECT_EQ(p.positional, (Args{"--verbose", "-x"}));
       }},
      {{"-"}, [](const Parsed& p) { EXPECT_EQ(p.positional, Args{"-"}); }},
      {{"a", "--count", "3", "b", "-v", "c"},
       [](const Parsed& p) {
         // Flags may sit between positionals, and the positionals keep their order.
         EXPECT_EQ(p.count, 3);
         EXPECT_TRUE(p.verbose);
         EXPECT_EQ(p.positional, (Args{"a", "b", "c"}));
       }},
      {{"-n", "-12"}, [](const Parsed& p) { EXPECT_EQ(p.count, -12); }},
      {{"-n", "+7"}, [](const Parsed& p) { EXPECT_EQ(p.count, 7); }},
      {{"-n", "0x1F"}, [](const Parsed& p) { EXPECT_EQ(p.count, 31); }},
      {{"-n", "0o17"}, [](const Parsed& p) { EXPECT_EQ(p.count, 15); }},
      {{"-n", "0b101"}, [](const Parsed& p) { EXPECT_EQ(p.count, 5); }},
      {{"-n", "-2147483648"}, [](const Parsed& p) { EXPECT_EQ(p.count, -2147483647 - 1); }},
      {{"--size", "9000000000"}, [](const Parsed& p) { EXPECT_EQ(p.size, 9000000000LL); }},
      {{"--size", "-9223372036854775808"}, [](const Parsed& p) { EXPECT_EQ(p.size, INT64_MIN); }},
      {{}, [](const Parsed& p) { EXPECT_EQ(p.tags, Args{"x"}); }},
      {{"--tag", "a,b", "--tag=c"}, [](const Parsed& p) { EXPECT_EQ(p.tags, (Args{"a", "b", "c"})); }},
      {{"--tag", ""}, [](const Parsed& p) { EXPECT_TRUE(p.tags.empty()); }},
  };
  // A new fixture per case keeps values from one case out of the next.
  for (const auto& c : cases) {
    ParseFixture fx;
    std::string label = ::testing::PrintToString(c.args);
    // Being a fatal assertion, a parse error ends the whole test, so later cases do not run.
    ASSERT_EQ(errorText(fx.run(c.args)), "") << label;
    // Placed after the parse check so that failures inside c.check carry the argument list.
    SCOPED_TRACE(label);
    c.check(fx.p);
  }
}

// The text names the part of a short cluster still unread at the failure. "-vx" reports "-x"
// because v was already consumed. Flags with a short form are shown as "-n, --count".
TEST(FlagParse, ErrorTexts) {
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"--nope"}, "unknown flag: --nope"},
      {{"--nope=1"}, "unknown flag: --nope"},
      {{"-xyz"}, "unknown shorthand flag: 'x' in -xyz"},
      {{"-vx"}, "unknown shorthand flag: 'x' in -x"},
      {{"--format"}, "flag needs an argument: --format"},
      {{"-f"}, "flag needs an argument: 'f' in -f"},
      {{"-vf"}, "flag needs an argument: 'f' in -f"},
      {{"--count", "abc"}, R"(invalid argument "abc" for "-n, --count" flag: invalid syntax)"},
      {{"-n", "12x"}, R"(invalid argument "12x" for "-n, --count" flag: invalid syntax)"},
      {{"-n", "0x"}, R"(invalid argument "0x" for "-n, --count" flag: invalid syntax)"},
      {{"-n", "2147483648"}, R"(invalid argument "2147483648" for "-n, --count" flag: value out of range)"},
      {{"--size", "9223372036854775808"},
       R"(invalid argument "9223372036854775808" for "--size" flag: value out of range)"},
      {{"--size", "1.5"}, R"(invalid argument "1.5" for "--size" flag: invalid syntax)"},
      {{"--verbose=maybe"}, R"(invalid argument "maybe" for "-v, --verbose" flag: invalid syntax)"},
      {{"---x"}, "bad flag syntax: ---x"},
  };
  for (const auto& [args, want] : cases) {
    ParseFixture fx;
    EXPECT_EQ(errorText(fx.run(args)), want) << ::testing::PrintToString(args);
  }
}

// valueStart is the offset of an inline value within its word: "-vyf" is 4 characters, "-f=" 3,
// "--format=" 9 and "--verbose=" 10. A value given as a separate word is marked Value with offset
// 0.
TEST(MapArguments, SaysWhatEachWordIsWithoutSettingAnything) {
  using Kind = ArgumentRole::Kind;
  struct Want {
    Kind kind;
    std::string flag;
    std::size_t valueStart = 0;
  };
  // Fields left out keep an empty flag name and valueStart 0.
  const Want command{Kind::Command}, flag{Kind::Flag}, positional{Kind::Positional}, unread{Kind::Unread};
  // From the first word that fails, such as "-vx", "--nope" or a "-f" with no value, that word and
  // all later ones are Unread.
  const std::vector<std::pair<Args, std::vector<Want>>> cases = {
      {{"run", "-vyftable"}, {command, {Kind::Flag, "format", 4}}},
      {{"run", "-vf", "table"}, {command, flag, {Kind::Value, "format"}}},
      {{"run", "-f=table"}, {command, {Kind::Flag, "format", 3}}},
      {{"run", "--format=table"}, {command, {Kind::Flag, "format", 9}}},
      {{"run", "--format", "-v"}, {command, flag, {Kind::Value, "format"}}},
      {{"run", "--verbose=false", "-v"}, {command, {Kind::Flag, "verbose", 10}, flag}},
      {{"-v", "run", "a"}, {flag, command, positional}},
      {{"run", "--", "-f", "x"}, {command, flag, positional, positional}},
      {{"run", "a", "-vx", "-f", "x"}, {command, positional, unread, unread, unread}},
      {{"run", "--nope", "x"}, {command, unread, unread}},
      {{"run", "-f"}, {command, unread}},
  };
  for (const auto& [args, want] : cases) {
    ParseFixture fx;
    const ArgumentMap map = mapArguments(fx.root, args);
    SCOPED_TRACE(::testing::PrintToString(args));
    // The command is found even when a flag comes before "run".
    EXPECT_EQ(map.command, fx.root.childByName("run"));
    ASSERT_EQ(map.roles.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(map.roles[i].kind, want[i].kind) << i;
      EXPECT_EQ(map.roles[i].flag, want[i].flag) << i;
      EXPECT_EQ(map.roles[i].valueStart, want[i].valueStart) << i;
    }
    // Mapping sets nothing: bound fields keep their defaults and nothing is marked changed.
    EXPECT_EQ(fx.p.format, "json");
    EXPECT_FALSE(fx.p.verbose);
    EXPECT_FALSE(fx.root.childByName("run")->flagChanged("format"));
  }
  ParseFixture fx;
  // With flag parsing disabled, the words after the command are not read as flags and come back
  // Unread.
  fx.root.childByName("run")->disableFlagParsing = true;
  const ArgumentMap map = mapArguments(fx.root, {"run", "-f", "x"});
  ASSERT_EQ(map.roles.size(), 3u);
  EXPECT_EQ(map.roles[1].kind, Kind::Unread);
  EXPECT_EQ(map.roles[2].kind, Kind::Unread);
}

TEST(FlagParse, BoolSpellings) {
  for (const char* t : {"1", "t", "T", "true", "TRUE", "True"}) {
    ParseFixture fx;
    // The flag is set false first, so only the true spelling can bring it back, given the default
    // true.
    ASSERT_EQ(fx.run({std::string("--color=false"), std::string("--color=") + t}), nullptr) << t;
    EXPECT_TRUE(fx.p.color) << t;
  }
  for (const char* f : {"0", "f", "F", "false", "FALSE", "False"}) {
    ParseFixture fx;
    ASSERT_EQ(fx.run({std::string("--color=") + f}), nullptr) << f;
    EXPECT_FALSE(fx.p.color) << f;
  }
}

TEST(FlagParse, ChangedOnlyWhenGiven) {
  ParseFixture fx;
  ASSERT_EQ(fx.run({"--format", "json", "-v"}), nullptr);
  Command* run = fx.root.childByName("run");
  EXPECT_TRUE(run->flagChanged("format"));  // given, even though equal to the default
  EXPECT_TRUE(run->flagChanged("verbose"));
  EXPECT_FALSE(run->flagChanged("count"));
  EXPECT_EQ(run->lookupFlag("format")->defaultText(), "json");
  // A list default is shown in brackets.
  EXPECT_EQ(run->lookupFlag("tag")->defaultText(), "[x]");
}

// A misspelt name or a reader of the wrong kind is a programming error, never a silent zero value.
TEST(FlagParse, ReadingAnUndeclaredOrMistypedFlagThrows) {
  ParseFixture fx;
  ASSERT_EQ(fx.run({"--format", "table"}), nullptr);
  Command* run = fx.root.childByName("run");
  // flagChanged also throws for an unknown name, not just the typed readers.
  EXPECT_THROW((void)run->flagChanged("no-such-flag"), std::logic_error);
  EXPECT_THROW((void)run->flagString("formt"), std::logic_error);
  EXPECT_THROW((void)run->flagBool("format"), std::logic_error);
  EXPECT_THROW((void)run->flagInt64("format"), std::logic_error);
  EXPECT_EQ(run->flagString("format"), "table");
}

// Redeclaring "limit" returns the first flag and keeps its default of 30, not 99. Setting "0x10"
// is shown as "16" while defaultText stays "30". sorted orders by name, and lookupShort with an
// empty form finds nothing.
TEST(FlagSet, OwnedStorageAndRedeclaration) {
  FlagSet set;
  Flag& a = set.integer("limit", 30, "max");
  EXPECT_EQ(a.intValue(), 30);
  EXPECT_EQ(&set.integer("limit", 99, "other"), &a);
  EXPECT_EQ(a.intValue(), 30);
  EXPECT_EQ(a.set("0x10"), nullptr);
  EXPECT_EQ(a.valueText(), "16");
  EXPECT_EQ(a.defaultText(), "30");
  EXPECT_TRUE(a.changed());
  std::vector<Flag*> sorted;
  set.string("b", "", "");
  set.string("a", "", "").shortForm("x");
  for (Flag* f : set.sorted()) sorted.push_back(f);
  EXPECT_EQ(sorted.front()->name(), "a");
  EXPECT_EQ(set.lookupShort("x")->name(), "a");
  EXPECT_EQ(set.lookupShort(""), nullptr);
}

}  // namespace
}  // namespace lvc::cli

namespace lvc::cli {
namespace {

// A command's own flag hides the inherited one of the same name, short form included.
TEST(FlagParse, ShortFormOfAHiddenInheritedFlagIsUnknown) {
  // Root's persistent "format" carries short form f. The "shadowing" child declares its own
  // "format" without a short form, so -f is unknown there while --format writes own. global keeps
  // "table" from the earlier run because both executes share the variable.
  Command root{"prog", "test program"};
  std::string global, own;
  root.persistentFlags().string("format", "json", "output format", &global).shortForm("f");
  for (const char* name : {"plain", "shadowing"}) {
    auto child = std::make_unique<Command>(name, "child");
    if (std::string(name) == "shadowing") child->localFlags().string("format", "", "export format", &own);
    child->run = [](Command&, const Args&) -> Status { return nullptr; };
    root.addCommand(std::move(child));
  }
  EXPECT_EQ(execute(root, {"plain", "-f", "table"}).error, nullptr);
  EXPECT_EQ(global, "table");
  Err err = execute(root, {"shadowing", "-f", "csv"}).error;
  EXPECT_EQ(errorText(err), "unknown shorthand flag: 'f' in -f");
  EXPECT_EQ(execute(root, {"shadowing", "--format", "csv"}).error, nullptr);
  EXPECT_EQ(own, "csv");
  EXPECT_EQ(global, "table");
}

}  // namespace
}  // namespace lvc::cli
