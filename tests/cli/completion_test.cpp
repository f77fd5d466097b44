/*
 * Tests shell completion driven by the hidden __complete command: for a list of words, the command
 * tree prints candidates, each optionally followed by a tab and a description, and then a ":N"
 * directive line. CompletionTree extends the shared Tree fixture with a completion command whose
 * one argument must be a listed shell name. The bash and fish tests generate that shell's script
 * and put a generated lvc script on PATH that replays the tree's own __complete answers for the
 * queries the shell will send. They then compare what the shell produces, while the zsh test only
 * checks that the script parses.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "support/test_support.hpp"
#include "tree_fixture.hpp"

namespace lvc::cli {
namespace {

using testing::Tree;
using testsupport::writeAll;

struct CompletionTree : Tree {
  CompletionTree() {
    // validArgs also serves as the completion candidates, as the "z" case yielding zsh shows.
    auto c = std::make_unique<Command>("completion [bash|zsh|fish]", "Generate completion scripts");
    c->validArgs = {"bash", "zsh", "fish"};
    c->args = matchAll({exactArgs(1), onlyValidArgs()});
    c->run = recorder("completion");
    root.addCommand(std::move(c));
  }

  std::string complete(Args args) {
    out.clear();
    // Prepending __complete routes the words through the hidden completion command instead of
    // running them; out is cleared first so each call returns only its own answer.
    args.insert(args.begin(), "__complete");
    auto r = execute(root, args);
    EXPECT_EQ(r.error, nullptr) << errorText(r.error);
    return out.str();
  }
};

TEST(Complete, AnswersFromTheLiveTree) {
  // Enumerated values such as --format and --mode, including the value after the combined
  // shorthand -rf, complete from their allowed lists. --dest, a --limit value and a word after the
  // positional get no candidates and end with :0 instead of :4, and an empty word list behaves
  // like a single empty word.
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"fi"}, "file\tFile operations\n:4\n"},
      {{""}, "completion\tGenerate completion scripts\nfile\tFile operations\nhelp\tHelp about any command\n"
             "version\tShow version\n:4\n"},
      {{"--debug", "file", ""}, "ls\tList files\nupload\tUpload a file\n:4\n"},
      {{"file", "--mount"}, "--mount-id\tmount to use\n:4\n"},
      {{"file", "ls", "--f"}, "--format\toutput format\n:4\n"},
      {{"file", "ls", "-"},
       "--debug\tdebug logging\n--format\toutput format\n-f\toutput format\n--help\thelp for ls\n-h\thelp for ls\n"
       "--limit\tpage size\n-n\tpage size\n--mount-id\tmount to use\n--recursive\twalk subfolders\n-r\twalk subfolders\n"
       "--tag\tfilter by tag\n:4\n"},
      {{"--"}, "--debug\tdebug logging\n--format\toutput format\n--help\thelp for lvc\n--version\tversion for lvc\n:4\n"},
      {{"--format", ""}, "json\ntable\n:4\n"},
      {{"file", "ls", "-rf", "t"}, "table\n:4\n"},
      {{"--format=t"}, "--format=table\n:4\n"},
      {{"file", "upload", "--mode", ""}, "skip\noverwrite\n:4\n"},
      {{"file", "upload", "--dest", ""}, ":0\n"},
      {{"file", "ls", "--limit", "5", ""}, ":0\n"},
      {{"file", "ls", "/docs", ""}, ":0\n"},
      {{"completion", "z"}, "zsh\n:4\n"},
      {{"help", "file", "u"}, "upload\tUpload a file\n:4\n"},
      {{"secr"}, ":4\n"},
      {{}, "completion\tGenerate completion scripts\nfile\tFile operations\nhelp\tHelp about any command\n"
           "version\tShow version\n:4\n"},
  };
  for (const auto& [args, want] : cases) {
    // Each case gets its own tree, so nothing from an earlier run carries over.
    CompletionTree t;
    EXPECT_EQ(t.complete(args), want) << ::testing::PrintToString(args);
  }
}

TEST(Complete, CompleteCommandIsHiddenAndTakesFlagsVerbatim) {
  CompletionTree t;
  // Flags before the partial word are taken verbatim: the unknown --nope does not fail completion,
  // and --format is not marked changed on the root.
  t.complete({"--format", "json", "--nope", "fi"});
  Command* c = t.root.childByName("__complete");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->hidden);
  EXPECT_FALSE(t.root.persistentFlags().lookup("format")->changed());
  EXPECT_EQ(t.root.usageText().find("__complete"), std::string::npos);
}

// Runs a shell script text and returns its standard output.
std::string runShell(const std::string& shell, const std::string& scriptPath) {
  // Redirecting stderr into the pipe puts the generated script's "unexpected" message into the
  // compared output, so an unplanned query fails the comparison.
  std::string cmd = shell + " " + scriptPath + " 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// A stand-in "lvc" on PATH that replays the real tree's __complete answers for the expected queries,
// so the shell functions are exercised exactly as the shell would run them.
std::filesystem::path makeStub(const std::string& tag, const std::vector<Args>& queries) {
  auto dir = std::filesystem::path(::testing::TempDir()) / ("lvc-" + tag + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The generated script is a sh case statement keyed on the full argument string: each known
  // query prints the tree's recorded answer, and any other query exits 1.
  std::string stub = "#!/bin/sh\ncase \"$*\" in\n";
  for (const auto& q : queries) {
    CompletionTree t;
    std::string key = "__complete";
    for (const auto& w : q) key += " " + w;
    stub += "  '" + key + "') printf '%s' '" + t.complete(q) + "' ;;\n";
  }
  stub += "  *) echo \"unexpected: $*\" >&2; exit 1 ;;\nesac\n";
  writeAll(dir / "lvc", stub);
  // owner_all gives read, write and execute to the owner only, which is enough for the shells to
  // run it.
  std::filesystem::permissions(dir / "lvc", std::filesystem::perms::owner_all);
  return dir;
}

bool haveShell(const char* path) { return access(path, X_OK) == 0; }

TEST(CompletionScripts, BashFunctionFillsCompreply) {
  if (!haveShell("/bin/bash")) GTEST_SKIP() << "bash not installed";
  // The queries must match exactly what the bash function sends for each try line below: bash
  // splits "=" into its own word, and the function rejoins it, so "--format = t" arrives as
  // "--format=t".
  auto dir = makeStub("bash", {{"fi"}, {"file", "--mount"}, {"--format=t"}, {"--format="}, {"--format=json", "fi"}});
  CompletionTree t;
  io::StringWriter script;
  ASSERT_EQ(writeBashCompletion(t.root, script), nullptr);
  writeAll(dir / "lvc.bash", script.str());
  // try sets COMP_CWORD and COMP_WORDS as bash would, calls the completion function and prints
  // each COMPREPLY element in angle brackets, so a missing or extra element shows.
  writeAll(dir / "test.sh", "PATH='" + dir.string() + "':$PATH\n. '" + (dir / "lvc.bash").string() + "'\n" +
                                "complete -p lvc\n"
                                "try() { COMP_CWORD=$1; shift; COMP_WORDS=(\"$@\"); COMPREPLY=(); __lvc_complete;"
                                " printf '<%s>' \"${COMPREPLY[@]}\"; echo; }\n"
                                "try 1 lvc fi\n"
                                "try 2 lvc file --mount\n"
                                "try 3 lvc --format = t\n"
                                "try 2 lvc --format =\n"
                                "try 4 lvc --format = json fi\n");
  // The first line confirms that __lvc_complete is registered with -o default. Descriptions are
  // dropped, and where bash split at "=", only the value part ends up in COMPREPLY.
  EXPECT_EQ(runShell("bash --norc --noprofile", (dir / "test.sh").string()),
            "complete -o default -F __lvc_complete lvc\n"
            "<file>\n"
            "<--mount-id>\n"
            "<table>\n"
            "<json><table>\n"
            "<file>\n");
  std::filesystem::remove_all(dir);
}

TEST(CompletionScripts, FishCompletesThroughTheProgram) {
  if (!haveShell("/usr/bin/fish")) GTEST_SKIP() << "fish not installed";
  auto dir = makeStub("fish", {{"fi"}, {"file", "ls", "--f"}});
  CompletionTree t;
  io::StringWriter script;
  ASSERT_EQ(writeFishCompletion(t.root, script), nullptr);
  // The fish script hands argument completion to __lvc_complete with file completion turned off.
  EXPECT_NE(script.str().find("complete -c lvc -f -a '(__lvc_complete)'"), std::string::npos);
  writeAll(dir / "lvc.fish", script.str());
  writeAll(dir / "test.fish", "set -x PATH '" + dir.string() + "' $PATH\nsource '" + (dir / "lvc.fish").string() +
                                  "'\ncomplete -C'lvc fi'\ncomplete -C'lvc file ls --f'\n");
  // fish keeps the descriptions, printing each candidate with its tab-separated text.
  EXPECT_EQ(runShell("fish --no-config", (dir / "test.fish").string()),
            "file\tFile operations\n--format\toutput format\n");
  std::filesystem::remove_all(dir);
}

TEST(CompletionScripts, ZshScriptParses) {
  CompletionTree t;
  io::StringWriter script;
  ASSERT_EQ(writeZshCompletion(t.root, script), nullptr);
  // The header checks run even where zsh is absent; zsh -n only parses the script, so empty output
  // means it has no syntax errors.
  EXPECT_TRUE(script.str().starts_with("#compdef lvc\ncompdef _lvc lvc\n"));
  EXPECT_NE(script.str().find("__complete"), std::string::npos);
  if (!haveShell("/usr/bin/zsh")) GTEST_SKIP() << "zsh not installed";
  auto path = std::filesystem::path(::testing::TempDir()) / ("lvc-" + std::to_string(getpid()) + ".zsh");
  writeAll(path, script.str());
  EXPECT_EQ(runShell("zsh -n", path.string()), "");
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace lvc::cli
