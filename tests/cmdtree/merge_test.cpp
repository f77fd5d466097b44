/*
 * Tests how command trees are merged. overridePriority reads an integer annotation from a command.
 * shouldReplaceLeaf(existing, incoming) compares priority first and then the number of visible
 * local flags. mergeCommandTree folds an incoming command into an existing one: it adopts texts
 * and visibility, adds new children, replaces leaves that win, and recurses into groups with the
 * same name.
 */
#include "cmdtree/merge.hpp"

#include <gtest/gtest.h>

#include "cli/command.hpp"

namespace lvc::cmdtree {
namespace {

// Each leaf also gets one hidden flag, so a count that gives visibleFlags (as localFlagCount does
// below) leaves hidden flags out.
std::unique_ptr<cli::Command> leaf(const std::string& name, int visibleFlags, const char* priority = nullptr) {
  auto cmd = std::make_unique<cli::Command>(name, name + " help");
  for (int i = 0; i < visibleFlags; ++i) cmd->localFlags().boolean("f" + std::to_string(i), false, "");
  cmd->localFlags().boolean("secret", false, "").hide();
  if (priority != nullptr) cmd->annotations[kOverridePriorityAnnotation] = priority;
  return cmd;
}

TEST(overridePriority, ReadsTrimmedWholeNumbers) {
  EXPECT_EQ(overridePriority(*leaf("a", 0)), 0);
  // Surrounding spaces are trimmed and negatives are read. Text that is not a whole number counts
  // as 0, the same as no annotation.
  EXPECT_EQ(overridePriority(*leaf("a", 0, " 7 ")), 7);
  EXPECT_EQ(overridePriority(*leaf("a", 0, "-2")), -2);
  EXPECT_EQ(overridePriority(*leaf("a", 0, "x1")), 0);
  EXPECT_EQ(overridePriority(*leaf("a", 0, "1.5")), 0);
}

TEST(shouldReplaceLeaf, PriorityThenVisibleFlagCount) {
  // The incoming priority of 1 beats the existing 0 even though the existing leaf has more flags.
  EXPECT_TRUE(shouldReplaceLeaf(*leaf("a", 3), *leaf("a", 0, "1")));
  EXPECT_FALSE(shouldReplaceLeaf(*leaf("a", 0, "2"), *leaf("a", 5, "1")));
  EXPECT_TRUE(shouldReplaceLeaf(*leaf("a", 1), *leaf("a", 2)));
  EXPECT_FALSE(shouldReplaceLeaf(*leaf("a", 2), *leaf("a", 2)));  // equal counts: the existing one stays
  auto group = leaf("a", 0);
  group->addCommand(leaf("child", 0));
  // A command with children is not treated as a leaf, so even a higher priority and more flags do
  // not replace it.
  EXPECT_FALSE(shouldReplaceLeaf(*group, *leaf("a", 9, "9")));
}

TEST(mergeCommandTree, MergesTextsVisibilityAndChildren) {
  auto existing = std::make_unique<cli::Command>("tool", "Generated raw tool overlay for tool");
  existing->hidden = true;
  existing->addCommand(leaf("keep", 1));
  existing->addCommand(leaf("swap", 1));
  auto sub = std::make_unique<cli::Command>("sub", "sub group");
  sub->addCommand(leaf("inner", 0));
  existing->addCommand(std::move(sub));

  auto incoming = std::make_unique<cli::Command>("tool", "Real tool");
  incoming->longHelp = "long text";
  incoming->addCommand(leaf("keep", 1));
  incoming->addCommand(leaf("swap", 2));
  incoming->addCommand(leaf("fresh", 0));
  auto sub2 = std::make_unique<cli::Command>("sub", "other");
  sub2->addCommand(leaf("inner2", 0));
  incoming->addCommand(std::move(sub2));

  // The pointer is kept so the test can tell that "swap" was swapped out for the incoming leaf,
  // which has more flags.
  cli::Command* swapBefore = childByName(*existing, "swap");
  mergeCommandTree(existing.get(), std::move(incoming));
  EXPECT_EQ(existing->shortHelp, "Real tool");
  EXPECT_EQ(existing->longHelp, "long text");
  EXPECT_FALSE(existing->hidden);
  ASSERT_NE(childByName(*existing, "fresh"), nullptr);
  EXPECT_NE(childByName(*existing, "swap"), swapBefore);
  EXPECT_EQ(localFlagCount(*childByName(*existing, "swap")), 2);
  EXPECT_EQ(localFlagCount(*childByName(*existing, "keep")), 1);
  cli::Command* merged = childByName(*existing, "sub");
  // The nested group keeps its own short help while gaining "inner2" next to "inner".
  EXPECT_EQ(merged->shortHelp, "sub group");
  EXPECT_NE(childByName(*merged, "inner"), nullptr);
  EXPECT_NE(childByName(*merged, "inner2"), nullptr);
}

TEST(mergeCommandTree, GenericIncomingShortHelpDoesNotReplace) {
  auto existing = std::make_unique<cli::Command>("tool", "Fallback-only tool");
  mergeCommandTree(existing.get(), std::make_unique<cli::Command>("tool", "Generated compatibility overlay x"));
  EXPECT_EQ(existing->shortHelp, "Fallback-only tool");
  // A null incoming command leaves the existing one untouched.
  mergeCommandTree(existing.get(), nullptr);
  EXPECT_EQ(existing->shortHelp, "Fallback-only tool");
}

}  // namespace
}  // namespace lvc::cmdtree
