/*
 * Tests execute and traverse on the shared Tree fixture: how words resolve to a command through
 * flags and aliases, and how positional arguments, unknown commands and suggestions are reported.
 * It also fixes the order in which flag parsing, required and grouped flags, allowed values,
 * validators, hooks and run take effect. Most tests read t.trace, the labels recorded by run
 * functions and hooks, to see what ran, and errorText of the result's error to see what failed.
 * HookTree installs labelled persistent and local hooks so their order, and which of them a
 * failure skips, can be asserted.
 */
#include <gtest/gtest.h>

#include "errors/error.hpp"
#include "tree_fixture.hpp"

namespace lvc::cli {
namespace {

using testing::Tree;

TEST(Execute, SelectsCommandThroughFlagsAndAliases) {
  Tree t;
  // Root flags may come before the subcommand, file's --mount-id may sit between file and its
  // child, "list" resolves to ls, and -r after the positional still parses as an ls flag.
  auto r = t.exec({"--format", "table", "file", "--mount-id", "m1", "list", "/docs", "-r"});
  ASSERT_EQ(r.error, nullptr) << errorText(r.error);
  EXPECT_EQ(r.command, t.ls);
  EXPECT_EQ(t.trace, std::vector<std::string>{"ls"});
  EXPECT_EQ(t.lastArgs, Args{"/docs"});
  // Values set at the root and on file are readable through ls, so flag lookups reach the
  // persistent flags of ancestors.
  EXPECT_EQ(t.ls->flagString("format"), "table");
  EXPECT_EQ(t.ls->flagString("mount-id"), "m1");
  EXPECT_TRUE(t.ls->flagBool("recursive"));
}

TEST(Execute, FirstUnknownWordStaysPositional) {
  Tree t;
  // "file" after the positional is not a command name any more.
  ASSERT_EQ(t.exec({"file", "ls", "x"}).error, nullptr);
  EXPECT_EQ(t.lastArgs, Args{"x"});
  // After the first positional, later words are arguments even when they name a command, so the
  // second "file" makes two arguments and trips ls's at-most-one validator.
  EXPECT_EQ(errorText(t.exec({"file", "ls", "x", "file"}).error), "accepts at most 1 arg(s), received 2");
}

TEST(Execute, UnknownCommandErrors) {
  Tree t;
  auto r = t.exec({"fiel"});
  EXPECT_EQ(r.command, &t.root);
  // At the root a close miss adds a suggestion block; for "zzz" under file and "extra" under
  // version, only the plain message is returned, and r.command is the deepest command reached.
  EXPECT_EQ(errorText(r.error), "unknown command \"fiel\" for \"lvc\"\n\nDid you mean this?\n\tfile\n");
  EXPECT_TRUE(t.trace.empty());

  r = t.exec({"file", "--debug", "zzz"});
  EXPECT_EQ(r.command, t.file);
  EXPECT_EQ(errorText(r.error), "unknown command \"zzz\" for \"lvc file\"");

  // version takes no arguments, so an extra word is reported as an unknown command of version
  // rather than as an argument count.
  r = t.exec({"version", "extra"});
  EXPECT_EQ(r.command, t.version);
  EXPECT_EQ(errorText(r.error), "unknown command \"extra\" for \"lvc version\"");
}

TEST(Execute, ShadowedInheritedFlag) {
  Tree t;
  // A local flag named like an ancestor's persistent flag shadows it: parsing sets the local one,
  // the root's stays unchanged, inheritedFlags drops the shadowed flag and completeFlags lists the
  // name once.
  t.ls->localFlags().boolean("debug", false, "ls own debug");
  ASSERT_EQ(t.exec({"file", "ls", "--debug"}).error, nullptr);
  EXPECT_TRUE(t.ls->localFlags().lookup("debug")->changed());
  EXPECT_FALSE(t.root.persistentFlags().lookup("debug")->changed());
  auto inherited = t.ls->inheritedFlags();
  for (Flag* f : inherited) EXPECT_NE(f->name(), "debug");
  auto complete = t.ls->completeFlags();
  EXPECT_EQ(std::count_if(complete.begin(), complete.end(), [](Flag* f) { return f->name() == "debug"; }), 1);
}

TEST(Execute, RequiredFlags) {
  Tree t;
  t.upload->localFlags().string("alpha", "", "").required();
  t.upload->localFlags().boolean("hidden-req", false, "").required().hide();
  // All missing required flags are reported together in name order, hidden ones included, and
  // upload's run is never reached.
  EXPECT_EQ(errorText(t.exec({"file", "upload", "a.txt"}).error),
            R"(required flag(s) "alpha", "dest", "hidden-req" not set)");
  EXPECT_TRUE(t.trace.empty());
  Tree t2;
  ASSERT_EQ(t2.exec({"file", "upload", "a.txt", "--dest", "/x"}).error, nullptr);
  EXPECT_EQ(t2.trace, std::vector<std::string>{"upload"});
}

// Allowed values are judged after parsing, the pre-run hooks and the required check, before run; an
// optional flag given empty passes, a required one does not; merely offered values judge nothing.
TEST(Execute, AllowedValues) {
  // Each call gets a fresh heap-allocated tree whose root persistentPreRun records "hook", so the
  // trace shows whether a check fell before or after the hooks; the heap keeps the tree's address
  // fixed for the captured pointer.
  auto run = [](const Args& extra, const std::function<void(Tree&)>& declare = nullptr) {
    auto t = std::make_unique<Tree>();
    t->root.persistentPreRun = [tree = t.get()](Command&, const Args&) -> Status {
      tree->trace.push_back("hook");
      return nullptr;
    };
    if (declare) declare(*t);
    Args args{"file", "upload", "a.txt", "--dest", "/x"};
    args.insert(args.end(), extra.begin(), extra.end());
    Err e = t->exec(args).error;
    return std::make_pair(e, t->trace);
  };
  const std::vector<std::string> ran{"hook", "upload"};
  // These all pass: --mode omitted, a listed value, an empty value for the still optional flag,
  // and -f xml for format.
  for (const Args& taken : {Args{}, Args{"--mode", "skip"}, Args{"--mode="}, Args{"-f", "xml"}}) {
    auto [e, trace] = run(taken);
    EXPECT_EQ(e, nullptr) << errorText(e);
    EXPECT_EQ(trace, ran);
  }

  // Matching is case-sensitive: "Skip" fails with a validation-category error after the hook has
  // run but before upload.
  auto [e, trace] = run({"--mode", "Skip"});
  const auto* rec = findError<errors::Error>(e);
  ASSERT_NE(rec, nullptr) << errorText(e);
  EXPECT_EQ(rec->category, errors::kValidation);
  EXPECT_EQ(errorText(e), R"(--mode 的值 "Skip" 不合法，允许值: skip, overwrite)");
  EXPECT_EQ(trace, std::vector<std::string>{"hook"});

  // Once mode is required, an empty value fails the allowed-values check, while leaving the flag
  // out fails the required check instead.
  auto required = [](Tree& t) { t.upload->lookupFlag("mode")->required(); };
  EXPECT_EQ(errorText(run({"--mode="}, required).first), R"(--mode 的值 "" 不合法，允许值: skip, overwrite)");
  EXPECT_EQ(errorText(run({}, required).first), R"(required flag(s) "mode" not set)");

  auto own = [](Tree& t) {
    // With rejectedWith, the error for "keep" is the function's own, not the built-in
    // allowed-values message.
    t.upload->lookupFlag("mode")->rejectedWith([](const std::string& v) { return plainError("bad mode " + v); });
  };
  EXPECT_EQ(errorText(run({"--mode", "keep"}, own).first), "bad mode keep");
}

TEST(Execute, FlagGroups) {
  struct Case {
    Args flags;
    std::string want;
  };
  // Each message names the group as declared, so the exclusive group shows [z x], while the flags
  // that were all set are listed as [x z].
  const std::vector<Case> cases = {
      {{}, "at least one of the flags in the group [x z] is required"},
      {{"--x"}, "if any flags in the group [x y] are set they must all be set; missing [y]"},
      {{"--x", "--y", "--z"}, "if any flags in the group [z x] are set none of the others can be; [x z] were all set"},
      {{"--x", "--y"}, ""},
  };
  for (const auto& c : cases) {
    Tree t;
    auto& f = t.version->localFlags();
    for (const char* n : {"x", "y", "z"}) f.boolean(n, false, "");
    t.version->markFlagsRequiredTogether({"x", "y"});
    t.version->markFlagsMutuallyExclusive({"z", "x"});
    t.version->markFlagsOneRequired({"x", "z"});
    Args args = {"version"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    EXPECT_EQ(errorText(t.exec(args).error), c.want) << ::testing::PrintToString(c.flags);
  }
}

TEST(Execute, Validators) {
  Command cmd("c", "");
  cmd.validArgs = {"bash", "zsh\tZ shell"};
  // A validArgs entry may carry a tab and a description, and only the part before the tab is
  // matched, so "zsh" is valid; noArgs reports an extra word as an unknown command, not as an
  // argument count.
  const std::vector<std::tuple<ArgsValidator, Args, std::string>> cases = {
      {exactArgs(1), {}, "accepts 1 arg(s), received 0"},
      {exactArgs(1), {"a"}, ""},
      {maximumNArgs(1), {"a", "b"}, "accepts at most 1 arg(s), received 2"},
      {rangeArgs(1, 2), {"a", "b", "c"}, "accepts between 1 and 2 arg(s), received 3"},
      {rangeArgs(1, 2), {"a"}, ""},
      {onlyValidArgs(), {"zsh"}, ""},
      {onlyValidArgs(), {"ksh"}, R"(invalid argument "ksh" for "c")"},
      {matchAll({exactArgs(1), onlyValidArgs()}), {"bash", "zsh"}, "accepts 1 arg(s), received 2"},
      {matchAll({exactArgs(1), onlyValidArgs()}), {"fish"}, R"(invalid argument "fish" for "c")"},
      {arbitraryArgs(), {"x", "y"}, ""},
      {noArgs(), {"x"}, R"(unknown command "x" for "c")"},
  };
  for (const auto& [v, args, want] : cases) {
    EXPECT_EQ(errorText(v(cmd, args)), want) << ::testing::PrintToString(args) << " want " << want;
  }
}

struct HookTree : Tree {
  HookTree() {
    // hook builds a RunFunc that records label@name of the command it is given, so the ancestors'
    // persistent hooks show that they receive the selected ls, not their own command.
    auto hook = [this](std::string label, Status result = nullptr) -> RunFunc {
      return [this, label, result](Command& c, const Args&) -> Status {
        trace.push_back(label + "@" + c.name());
        return result;
      };
    };
    root.persistentPreRun = hook("root.ppre");
    root.persistentPostRun = hook("root.ppost");
    file->persistentPreRun = hook("file.ppre");
    file->persistentPostRun = hook("file.ppost");
    ls->preRun = hook("ls.pre");
    ls->postRun = hook("ls.post");
    // failRun is kept unattached so that a test can install it as ls's run.
    failRun = hook("ls.run", plainError("boom"));
  }
  RunFunc failRun;
};

TEST(Execute, HookOrder) {
  HookTree t;
  ASSERT_EQ(t.exec({"file", "ls"}).error, nullptr);
  // Persistent pre-runs go from root to leaf, then come the local pre-run, run and local post-run,
  // and the persistent post-runs go back from leaf to root.
  EXPECT_EQ(t.trace, (std::vector<std::string>{"root.ppre@ls", "file.ppre@ls", "ls.pre@ls", "ls", "ls.post@ls",
                                               "file.ppost@ls", "root.ppost@ls"}));
}

TEST(Execute, FailingRunSkipsPostHooks) {
  HookTree t;
  t.ls->run = t.failRun;
  auto r = t.exec({"file", "ls"});
  EXPECT_EQ(errorText(r.error), "boom");
  EXPECT_EQ(r.command, t.ls);
  // A failing run returns its error together with the selected command, and no post hook of either
  // kind runs.
  EXPECT_EQ(t.trace, (std::vector<std::string>{"root.ppre@ls", "file.ppre@ls", "ls.pre@ls", "ls.run@ls"}));
}

TEST(Execute, FailingPreHookStopsEverything) {
  HookTree t;
  t.file->persistentPreRun = [](Command&, const Args&) -> Status { return plainError("no sink"); };
  EXPECT_EQ(errorText(t.exec({"file", "ls"}).error), "no sink");
  // Only the hooks before the failing one have run; the later pre hooks and run are skipped.
  EXPECT_EQ(t.trace, std::vector<std::string>{"root.ppre@ls"});
}

TEST(Execute, ValidatorAndFlagErrorsComeBeforeHooks) {
  HookTree t;
  // Too many arguments and an unknown flag both fail before root.ppre, so no hook records
  // anything.
  EXPECT_NE(t.exec({"file", "ls", "a", "b"}).error, nullptr);
  EXPECT_NE(t.exec({"file", "ls", "--nope"}).error, nullptr);
  EXPECT_TRUE(t.trace.empty());
}

TEST(Execute, FlagErrorFuncOfNearestAncestor) {
  Tree t;
  // flagErrorFunc comes from the nearest ancestor that has one: the root's receives ls as its
  // command, and once file sets its own, file's wins over the root's.
  t.root.flagErrorFunc = [](Command& c, Err e) { return wrapWithText(errorText(e) + " [" + c.name() + "]", e); };
  EXPECT_EQ(errorText(t.exec({"file", "ls", "--json"}).error), "unknown flag: --json [ls]");
  t.file->flagErrorFunc = [](Command&, Err e) { return wrapError("file", e); };
  EXPECT_EQ(errorText(t.exec({"file", "ls", "--json"}).error), "file: unknown flag: --json");
  // Validator errors are not flag errors.
  EXPECT_EQ(errorText(t.exec({"file", "ls", "a", "b"}).error), "accepts at most 1 arg(s), received 2");
}

TEST(Execute, HelpAndVersionFlagsRunNothingElse) {
  // --help, -h before a positional, and the h inside -rh given before ls all print ls's help and
  // skip every hook and run.
  for (const Args& args : {Args{"file", "ls", "--help"}, Args{"file", "ls", "-h", "x"}, Args{"file", "-rh", "ls"}}) {
    HookTree t;
    auto r = t.exec(args);
    ASSERT_EQ(r.error, nullptr) << ::testing::PrintToString(args);
    EXPECT_EQ(r.command, t.ls);
    EXPECT_TRUE(t.out.str().starts_with("List files\n\nUsage:\n  lvc file ls [path] [flags]\n")) << t.out.str();
    EXPECT_TRUE(t.trace.empty());
  }
  HookTree t;
  ASSERT_EQ(t.exec({"--version"}).error, nullptr);
  EXPECT_EQ(t.out.str(), "lvc version 1.2.3\n");
  EXPECT_TRUE(t.trace.empty());
  // --version is known only at the root, and only while root.version is non-empty.
  EXPECT_EQ(errorText(t.exec({"file", "ls", "--version"}).error), "unknown flag: --version");
  t.root.version.clear();
  EXPECT_EQ(errorText(t.exec({"--version"}).error), "unknown flag: --version");
}

TEST(Execute, CommandsOwnHelpFlagWins) {
  Tree t;
  // When a command declares its own help flag, --help sets that flag and runs the command instead
  // of printing help.
  t.ls->localFlags().boolean("help", false, "ls help switch");
  ASSERT_EQ(t.exec({"file", "ls", "--help"}).error, nullptr);
  EXPECT_EQ(t.trace, std::vector<std::string>{"ls"});
  EXPECT_TRUE(t.ls->flagBool("help"));
  EXPECT_EQ(t.out.str(), "");
}

TEST(Execute, NonRunnableCommandShowsHelp) {
  Tree t;
  // Selecting file alone prints its help and returns no error, with r.command set to file.
  auto r = t.exec({"file"});
  ASSERT_EQ(r.error, nullptr);
  EXPECT_EQ(r.command, t.file);
  EXPECT_TRUE(t.out.str().starts_with("File operations\n\nUsage:\n  lvc file [command]\n")) << t.out.str();
}

TEST(Execute, HelpCommand) {
  Tree t;
  ASSERT_EQ(t.exec({"help", "file", "ls"}).error, nullptr);
  EXPECT_TRUE(t.out.str().starts_with("List files\n\nUsage:")) << t.out.str();
  EXPECT_TRUE(t.trace.empty());
  t.out.clear();
  // An unknown topic is not an error: the help command prints a notice followed by the root usage.
  ASSERT_EQ(t.exec({"help", "bogus"}).error, nullptr);
  EXPECT_EQ(t.out.str(), "Unknown help topic [`bogus`]\n" + t.root.usageText());
  // After execute, the help command exists as a child of root, with its short help set and
  // available.
  Command* help = t.root.childByName("help");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->shortHelp, "Help about any command");
  EXPECT_TRUE(help->isAvailable());
  // A second run adds nothing twice.
  size_t n = t.root.commands().size();
  t.exec({"version"});
  EXPECT_EQ(t.root.commands().size(), n);
}

TEST(Execute, ContextAndStreamsAreInherited) {
  Tree t;
  // A context set on the root is visible through ls, and so is the root's output writer, until a
  // nearer ancestor such as file sets its own writer.
  auto ctx = std::make_shared<Context>();
  t.root.setContext(ctx);
  EXPECT_EQ(t.ls->context(), ctx);
  EXPECT_EQ(&t.ls->out(), &t.out);
  io::StringWriter mine;
  t.file->setOut(&mine);
  EXPECT_EQ(&t.ls->out(), &mine);
  Command lone("x", "");
  // A command with no parent still returns a non-null context.
  EXPECT_NE(lone.context(), nullptr);
}

TEST(Suggestions, DistanceAndPrefix) {
  Tree t;
  // Running execute first adds the help command, so "hlep" has something to match.
  execute(t.root, {"version"});
  // Matching ignores case, accepts a prefix such as "ver" and a small edit distance such as the
  // swapped letters of "hlep"; hidden commands, distant words and the empty string give no
  // suggestions.
  EXPECT_EQ(suggestionsFor(t.root, "FIEL"), std::vector<std::string>{"file"});
  EXPECT_EQ(suggestionsFor(t.root, "ver"), std::vector<std::string>{"version"});
  EXPECT_EQ(suggestionsFor(t.root, "hlep"), std::vector<std::string>{"help"});
  EXPECT_TRUE(suggestionsFor(t.root, "secrte").empty());  // hidden
  EXPECT_TRUE(suggestionsFor(t.root, "zzzzzz").empty());
  EXPECT_TRUE(suggestionsFor(t.root, "").empty());
  EXPECT_EQ(errorText(t.exec({"vers"}).error), "unknown command \"vers\" for \"lvc\"\n\nDid you mean this?\n\tversion\n");
  EXPECT_EQ(errorText(t.exec({"qqqq"}).error), "unknown command \"qqqq\" for \"lvc\"");
}

TEST(Traverse, WalksNamesWithoutSettingFlags) {
  Tree t;
  // traverse follows command names only, stepping over root and file flags with their values, and
  // returns ls with the words after its name; no flag is set, so format keeps its default json.
  auto r = traverse(t.root, {"-f", "table", "--debug", "file", "--mount-id", "m", "ls", "--limit", "5", "x"});
  ASSERT_TRUE(r.has_value()) << errorText(r.error());
  EXPECT_EQ(r->first, t.ls);
  EXPECT_EQ(r->second, (Args{"--limit", "5", "x"}));
  EXPECT_FALSE(t.root.persistentFlags().lookup("format")->changed());
  EXPECT_EQ(t.ls->flagString("format"), "json");

  // An unknown word stops the walk at file and leaves that word and everything after it as the
  // remainder.
  r = traverse(t.root, {"file", "nothing", "ls"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, t.file);
  EXPECT_EQ(r->second, (Args{"nothing", "ls"}));

  // A flag only the child knows cannot come before the child's name.
  for (const auto& [args, want] : std::vector<std::pair<Args, std::string>>{
           {{"--mount-id", "m", "file"}, "unknown flag: --mount-id"},
           {{"-qz", "file"}, "unknown shorthand flag: 'q' in -qz"}}) {
    auto bad = traverse(t.root, args);
    ASSERT_FALSE(bad.has_value()) << ::testing::PrintToString(args);
    EXPECT_EQ(errorText(bad.error()), want);
  }
  // Unknown flags after the last name are left to the parser.
  EXPECT_TRUE(traverse(t.root, {"file", "--whatever"}).has_value());
}

}  // namespace
}  // namespace lvc::cli
