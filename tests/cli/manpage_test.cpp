/*
 * Builds a small tree and checks manPages. There is one roff page per non-hidden command, with a
 * parent's page before its child's, each file named by the command path joined with hyphens plus
 * ".1". The test checks the escaping of hyphens, a leading dot and a backslash. It also checks
 * option lines with defaults and allowed values, inherited options, the example block and the
 * see-also link.
 */
#include "cli/manpage.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace lvc::cli {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ManPages, OnePagePerAvailableCommandWithRoffEscaped) {
  Command root("tool", "a tool");
  root.persistentFlags().string("format", "json", "output format").shortForm("f").allowed({"json", "table"});
  auto files = std::make_unique<Command>("files", "file commands");
  auto ls = std::make_unique<Command>("ls", "list files");
  ls->longHelp = ".dot at a line start\nback\\slash";
  ls->example = "  tool files ls --size 5";
  ls->localFlags().integer("size", 100, "page size");
  ls->localFlags().string("secret", "", "not shown").hide();
  ls->run = [](Command&, const Args&) -> Status { return nullptr; };
  auto hidden = std::make_unique<Command>("internal", "hidden");
  hidden->hidden = true;
  hidden->run = [](Command&, const Args&) -> Status { return nullptr; };
  files->addCommand(std::move(ls));
  root.addCommand(std::move(files));
  root.addCommand(std::move(hidden));

  // The given string becomes the fourth field of each page's .TH line.
  const auto pages = manPages(root, "tool 1.0");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].fileName, "tool.1");
  EXPECT_EQ(pages[1].fileName, "tool-files.1");
  EXPECT_EQ(pages[2].fileName, "tool-files-ls.1");
  EXPECT_TRUE(has(pages[0].text, ".TP\n\\fBtool\\-files\\fR(1)\nfile commands\n")) << pages[0].text;

  const std::string& leaf = pages[2].text;
  EXPECT_TRUE(has(leaf, ".TH \"TOOL-FILES-LS\" \"1\" \"\" \"tool 1.0\"")) << leaf;
  EXPECT_TRUE(has(leaf, ".SH NAME\ntool\\-files\\-ls \\- list files\n")) << leaf;
  // A line starting with a dot gets "\&" in front, and a backslash becomes "\e".
  EXPECT_TRUE(has(leaf, "\\&.dot at a line start\nback\\eslash")) << leaf;
  EXPECT_TRUE(has(leaf, "\\fB\\-\\-size\\fR \\fIint\\fR\npage size [100]")) << leaf;
  // A hidden flag leaves no trace on the page.
  EXPECT_FALSE(has(leaf, "secret")) << leaf;
  EXPECT_TRUE(has(leaf, ".SH INHERITED OPTIONS\n.TP\n\\fB\\-f\\fR, \\fB\\-\\-format\\fR \\fIstring\\fR\noutput format (json, table) [json]"))
      << leaf;
  EXPECT_TRUE(has(leaf, ".SH EXAMPLES\n.nf\n  tool files ls \\-\\-size 5\n.fi\n")) << leaf;
  EXPECT_TRUE(has(leaf, ".SH SEE ALSO\n\\fBtool\\-files\\fR(1)")) << leaf;
}

}  // namespace
}  // namespace lvc::cli
