/*
 * Checks the help and usage text the shared Tree fixture produces: the root's --help output, a
 * leaf's full help with aliases, examples and inherited flags, a group with its use-line option,
 * and how a boolean default and a taken -h appear. Expected strings are compared whole or searched
 * for fragments, so column widths and spacing are part of what is tested.
 */
#include <gtest/gtest.h>

#include "tree_fixture.hpp"

namespace lvc::cli {
namespace {

using testing::Tree;

TEST(HelpText, RootLayout) {
  Tree t;
  // The trailing spaces and newline are trimmed in the expected output before the blank line.
  t.root.longHelp = "The lvc client.  \n";
  t.exec({"--help"});
  // The hidden "secret" command and hidden "token" flag are absent. Help and --version entries
  // appear although the Tree declares neither, and "mount-id" is missing because it belongs to
  // "file".
  EXPECT_EQ(t.out.str(),
            "The lvc client.\n"
            "\n"
            "Usage:\n"
            "  lvc [flags]\n"
            "  lvc [command]\n"
            "\n"
            "Available Commands:\n"
            "  file        File operations\n"
            "  help        Help about any command\n"
            "  version     Show version\n"
            "\n"
            "Flags:\n"
            "      --debug           debug logging\n"
            "  -f, --format string   output format (default \"json\")\n"
            "  -h, --help            help for lvc\n"
            "      --version         version for lvc\n"
            "\n"
            "Use \"lvc [command] --help\" for more information about a command.\n");
}

TEST(HelpText, LeafWithAliasesExamplesAndGlobalFlags) {
  Tree t;
  // The flag column widens to fit "--max-bytes int64", and the second line of a description is
  // indented under the description column.
  t.ls->localFlags().int64("max-bytes", 0, "size cap\nin bytes");
  EXPECT_EQ(t.ls->defaultHelpText(),
            "List files\n"
            "\n"
            "Usage:\n"
            "  lvc file ls [path] [flags]\n"
            "\n"
            "Aliases:\n"
            "  ls, list\n"
            "\n"
            "Examples:\n"
            "  lvc file ls /docs\n"
            "\n"
            "Flags:\n"
            "  -h, --help              help for ls\n"
            "  -n, --limit int         page size (default 30)\n"
            "      --max-bytes int64   size cap\n"
            "                          in bytes\n"
            "  -r, --recursive         walk subfolders\n"
            "      --tag strings       filter by tag (default [a,b])\n"
            "\n"
            "Global Flags:\n"
            "      --debug             debug logging\n"
            "  -f, --format string     output format (default \"json\")\n"
            "      --mount-id string   mount to use\n");
}

TEST(HelpText, GroupAndOptions) {
  Tree t;
  // Drops "[flags]" from the use line, as the check on upload's use line shows.
  t.file->disableFlagsInUseLine = true;
  const std::string text = t.file->defaultHelpText();
  EXPECT_TRUE(text.starts_with("File operations\n\nUsage:\n  lvc file [command]\n\nAvailable Commands:\n"
                               "  ls          List files\n  upload      Upload a file\n\nFlags:\n"))
      << text;
  EXPECT_TRUE(text.ends_with("Use \"lvc file [command] --help\" for more information about a command.\n"));
  EXPECT_EQ(text.find("token"), std::string::npos);  // hidden flag
  t.upload->disableFlagsInUseLine = true;
  EXPECT_EQ(t.upload->useLine(), "lvc file upload <src>");

  // Names longer than the minimum column widen it.
  auto longName = std::make_unique<Command>("a-very-long-name", "Long one");
  longName->run = t.recorder("long");
  t.file->addCommand(std::move(longName));
  EXPECT_NE(t.file->usageText().find("  a-very-long-name Long one\n  ls               List files\n"), std::string::npos);

  // A replaced help function is used by -h.
  t.ls->helpFunc = [](Command& c) { (void)c.out().write("custom\n"); };
  t.exec({"file", "ls", "-h"});
  EXPECT_EQ(t.out.str(), "custom\n");
}

TEST(HelpText, BooleanAndShorthandOverrides) {
  Tree t;
  // A true boolean default is shown, while an empty string default prints no default at all.
  t.version->localFlags().boolean("color", true, "colour output");
  t.version->localFlags().string("host", "", "host name").shortForm("h");
  const std::string text = t.version->usageText();
  EXPECT_NE(text.find("      --color         colour output (default true)\n"), std::string::npos) << text;
  // -h is taken, so help keeps only its long form.
  EXPECT_NE(text.find("      --help          help for version\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  -h, --host string   host name\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace lvc::cli
