/*
 * Tests how a command's output format is chosen and how a payload is rendered. resolveFormat looks
 * for a text "format" flag on the command itself, then for the one inherited from the root, and
 * trims and lowercases the value. It falls back to the given default when the value is not a known
 * format or no such flag exists. writeCommandPayload renders to the command's output writer in
 * that format and reports encoding failures even when there is no command.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "cli/command.hpp"
#include "errors/error.hpp"
#include "output/output.hpp"

namespace lvc::output {
namespace {

// A root command with a persistent "format" flag defaulting to json, plus one child, so the child
// sees the flag only by inheritance.
struct Tree {
  cli::Command root{"lvc", "root"};
  cli::Command* child;
  Tree() {
    root.persistentFlags().string("format", "json", "output format");
    child = &root.addCommand(std::make_unique<cli::Command>("file", "files"));
  }
  void setGlobalFormat(const std::string& value) {
    EXPECT_EQ(root.persistentFlags().lookup("format")->set(value), nullptr);
  }
};

TEST(resolveFormat, ReadsTheInheritedGlobalFlag) {
  Tree tree;
  EXPECT_EQ(resolveFormat(*tree.child, "json"), "json");
  // " TABLE " resolves to "table", while an unrecognised "yaml" yields the default rather than an
  // error.
  tree.setGlobalFormat(" TABLE ");
  EXPECT_EQ(resolveFormat(*tree.child, "json"), "table");
  tree.setGlobalFormat("yaml");
  EXPECT_EQ(resolveFormat(*tree.child, "json"), "json");
}

TEST(resolveFormat, OwnFlagShadowsTheGlobalOne) {
  Tree tree;
  tree.setGlobalFormat("table");
  // A text flag of the same name on the child is read instead of the root's.
  EXPECT_EQ(tree.child->localFlags().string("format", "", "comment format").set("raw"), nullptr);
  EXPECT_EQ(resolveFormat(*tree.child, "json"), "raw");
}

TEST(resolveFormat, FlagThatIsNotTextFallsThroughToTheRoot) {
  Tree tree;
  tree.setGlobalFormat("raw");
  // A boolean flag named format is skipped, and the search goes on to the root's text flag.
  EXPECT_EQ(tree.child->localFlags().boolean("format", true, "not a format").set("true"), nullptr);
  EXPECT_EQ(resolveFormat(*tree.child, "json"), "raw");
}

TEST(resolveFormat, NoFormatFlagGivesTheDefault) {
  cli::Command bare("bare", "no flags");
  EXPECT_EQ(resolveFormat(bare, "json"), "json");
}

TEST(writeCommandPayload, RendersToTheCommandOutputInTheResolvedFormat) {
  Tree tree;
  io::StringWriter out;
  tree.root.setOut(&out);
  tree.setGlobalFormat("table");
  Payload payload = {{"items", {{{"id", 1}}}}};
  ASSERT_EQ(writeCommandPayload(tree.child, payload, "json"), nullptr);
  // The child has no writer of its own, so it renders into the root's. The table has a header, a
  // dashed rule as wide as the column, and a row whose cell is padded to that width.
  EXPECT_EQ(out.str(), "id\n--\n1 \n");
}

TEST(writeCommandPayload, WithoutACommandRendersNowhereButStillReportsFailures) {
  // Without a command the payload is still encoded, so a NaN yields an errors::Error with the JSON
  // failure message even though nothing is written.
  EXPECT_EQ(writeCommandPayload(nullptr, Payload{{"a", 1}}, "json"), nullptr);
  Status st = writeCommandPayload(nullptr, Payload{{"a", std::nan("")}}, "json");
  const auto* e = findError<errors::Error>(st);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->message, "failed to encode command output as JSON");
}

}  // namespace
}  // namespace lvc::output
