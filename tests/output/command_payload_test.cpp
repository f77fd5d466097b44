#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "cli/command.hpp"
#include "errors/error.hpp"
#include "output/output.hpp"

namespace lvc::output {
namespace {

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

TEST(ResolveFormat, ReadsTheInheritedGlobalFlag) {
  Tree tree;
  EXPECT_EQ(ResolveFormat(*tree.child, "json"), "json");
  tree.setGlobalFormat(" TABLE ");
  EXPECT_EQ(ResolveFormat(*tree.child, "json"), "table");
  tree.setGlobalFormat("yaml");
  EXPECT_EQ(ResolveFormat(*tree.child, "json"), "json");
}

TEST(ResolveFormat, OwnFlagShadowsTheGlobalOne) {
  Tree tree;
  tree.setGlobalFormat("table");
  EXPECT_EQ(tree.child->localFlags().string("format", "", "comment format").set("raw"), nullptr);
  EXPECT_EQ(ResolveFormat(*tree.child, "json"), "raw");
}

TEST(ResolveFormat, FlagThatIsNotTextFallsThroughToTheRoot) {
  Tree tree;
  tree.setGlobalFormat("raw");
  EXPECT_EQ(tree.child->localFlags().boolean("format", true, "not a format").set("true"), nullptr);
  EXPECT_EQ(ResolveFormat(*tree.child, "json"), "raw");
}

TEST(ResolveFormat, NoFormatFlagGivesTheDefault) {
  cli::Command bare("bare", "no flags");
  EXPECT_EQ(ResolveFormat(bare, "json"), "json");
}

TEST(WriteCommandPayload, RendersToTheCommandOutputInTheResolvedFormat) {
  Tree tree;
  io::StringWriter out;
  tree.root.setOut(&out);
  tree.setGlobalFormat("table");
  Payload payload = {{"items", {{{"id", 1}}}}};
  ASSERT_EQ(WriteCommandPayload(tree.child, payload, "json"), nullptr);
  EXPECT_EQ(out.str(), "id\n--\n1 \n");
}

TEST(WriteCommandPayload, WithoutACommandRendersNowhereButStillReportsFailures) {
  EXPECT_EQ(WriteCommandPayload(nullptr, Payload{{"a", 1}}, "json"), nullptr);
  Status st = WriteCommandPayload(nullptr, Payload{{"a", std::nan("")}}, "json");
  const auto* e = findError<errors::Error>(st);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->message, "failed to encode command output as JSON");
}

}  // namespace
}  // namespace lvc::output
