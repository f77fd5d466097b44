#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/harness.hpp"

namespace lvc::e2e {
namespace {

// Loads the generated script into a real bash and asks its completion function about a command line.
std::string bashComplete(const std::string& words, int cword) {
  std::string script = "source <(\"$LVC\" completion bash) || exit 9\n"
                       "COMP_WORDS=(" + words + ")\nCOMP_CWORD=" + std::to_string(cword) + "\n"
                       "COMP_LINE=\"${COMP_WORDS[*]}\"\nCOMP_POINT=${#COMP_LINE}\n"
                       "__lvc_complete lvc \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                       "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  Sandbox sb;
  // The script calls the program by the name typed, so it must be on PATH.
  std::string binDir = std::filesystem::path(LVC_BINARY).parent_path().string();
  auto r = runShell("bash", "PATH=" + binDir + ":$PATH\n" + script,
                    {{"LVC", LVC_BINARY}, {"HOME", sb.home()}, {"LVC_CONFIG_DIR", sb.configDir()}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

TEST(Completion, BashCompletesCommandsAndFlags) {
  EXPECT_NE(bashComplete("lvc fi", 1).find("file\n"), std::string::npos);
  EXPECT_NE(bashComplete("lvc config list --cat", 3).find("--category"), std::string::npos);
  EXPECT_NE(bashComplete("lvc completion ''", 2).find("bash\n"), std::string::npos);
  // Allowed flag values complete too.
  EXPECT_NE(bashComplete("lvc config list --category ''", 4).find("network\n"), std::string::npos);
  // Every flag with a fixed set offers it, from the declaration its check reads.
  EXPECT_EQ(bashComplete("lvc file ls --format ''", 4), "json\ntable\nraw\n");
  EXPECT_EQ(bashComplete("lvc file permission reset-all --type ''", 5), "member\ngroup\nout\n");
  EXPECT_EQ(bashComplete("lvc ent org list --type ''", 5), "0\n1\n2\n");
}

TEST(Completion, ZshAndFishScriptsParse) {
  for (const char* shell : {"zsh", "fish"}) {
    if (system((std::string("command -v ") + shell + " >/dev/null 2>&1").c_str()) != 0) {
      GTEST_SKIP() << shell << " not installed";
    }
    Sandbox sb;
    auto gen = sb.run({"completion", shell});
    ASSERT_EQ(gen.exitCode, 0);
    ASSERT_FALSE(gen.out.empty());
    writeFile(sb.home() + "/script", gen.out);
    auto check = runShell(shell, std::string(shell) + " -n " + sb.home() + "/script");
    EXPECT_EQ(check.exitCode, 0) << shell << ": " << check.err;
  }
}

TEST(Completion, RejectsUnknownOrMissingShell) {
  Sandbox sb;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"completion", "powershell"}, std::vector<std::string>{"completion"}}) {
    auto r = sb.run(args);
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find("\"validation\""), std::string::npos);
  }
}

}  // namespace
}  // namespace lvc::e2e
